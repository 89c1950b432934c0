# zip input tests
iw_add_test(zip_input_test
  SOURCES zip_input_test.cpp zip_replace_prompt_test.cpp
  LIBS iw_input iw_zip_testkit)
