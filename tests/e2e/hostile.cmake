# end-to-end: hostile
iw_add_test(hostile_inputs_test RUNS_BINARY SOURCES hostile_inputs_test.cpp LIBS iw_zip_testkit)
