# Packed saving into zip archives.
target_sources(iw_book PRIVATE packed_save.cpp)
