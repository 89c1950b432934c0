# The folder walk, work folders and folder clearing.
iw_add_test(walk_test
  SOURCES walk_path_test.cpp walk_work_folder_test.cpp clear_folder_test.cpp
  LIBS iw_input)
