# end-to-end: zip
iw_add_test(zip_e2e_test RUNS_BINARY
  SOURCES zip_archives_test.cpp zip_output_test.cpp zip_numbering_test.cpp
  LIBS iw_run iw_zip_testkit)
