# end-to-end: hostile
iw_add_test(hostile_inputs_test RUNS_BINARY SOURCES hostile_inputs_test.cpp LIBS iw_zip_testkit)
iw_add_test(fault_injection_test RUNS_BINARY SOURCES fault_injection_test.cpp LIBS iw_zip_testkit)
add_dependencies(fault_injection_test iw_fault_injection)
