# The book pipeline, naming and plain saving.
target_sources(iw_book PRIVATE
  book_layout.cpp
  book_text.cpp
  mode_mark.cpp
  naming.cpp
  output_ledger.cpp
  pipeline.cpp
  saving.cpp
  title_info.cpp)
