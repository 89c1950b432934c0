# packed save tests
iw_add_test(book_packed_save_test SOURCES zip_packed_save_test.cpp LIBS iw_book iw_zip_testkit)
