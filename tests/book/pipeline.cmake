# pipeline tests
iw_add_test(book_naming_test SOURCES naming_test.cpp LIBS iw_book)
iw_add_test(book_pipeline_test SOURCES pipeline_test.cpp title_info_test.cpp LIBS iw_book)
