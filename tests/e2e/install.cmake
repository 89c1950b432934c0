# end-to-end: install
iw_add_test(install_e2e_test RUNS_BINARY SOURCES install_test.cpp)
target_compile_definitions(install_e2e_test PRIVATE
  INKWEAVE_CMAKE_COMMAND="${CMAKE_COMMAND}"
  INKWEAVE_CTEST_COMMAND="${CMAKE_CTEST_COMMAND}"
  INKWEAVE_BUILD_DIR="${PROJECT_BINARY_DIR}")
