# The book pipeline, naming and plain saving.
target_sources(iw_book PRIVATE pipeline.cpp)
