# end-to-end: book
iw_add_test(e2e_book_bad_input_test RUNS_BINARY SOURCES book_bad_input_test.cpp LIBS LibXml2::LibXml2)
iw_add_test(e2e_book_walk_test RUNS_BINARY SOURCES book_walk_test.cpp LIBS LibXml2::LibXml2)
iw_add_test(e2e_library_safety_test RUNS_BINARY SOURCES library_safety_test.cpp LIBS iw_zip_testkit)
