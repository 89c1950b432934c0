# end-to-end: run
iw_add_test(run_e2e_test RUNS_BINARY SOURCES run_usage_test.cpp run_terminal_test.cpp run_interrupt_test.cpp
  run_folders_test.cpp run_console_test.cpp
  LIBS iw_zip_testkit)
