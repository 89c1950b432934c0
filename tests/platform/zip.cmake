# zip layer tests.
# Writes and reads archives with Python's zipfile for the zip tests of every suite.
add_library(iw_zip_testkit STATIC zip_testkit.cpp)
target_include_directories(iw_zip_testkit PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(iw_zip_testkit PUBLIC iw_testsupport GTest::gtest)

iw_add_test(zip_layer_test
  SOURCES zip_names_test.cpp zip_extract_test.cpp zip_update_test.cpp
  LIBS iw_platform iw_zip_testkit)
