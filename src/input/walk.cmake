# The folder walk, work folders and folder clearing.
target_sources(iw_input PRIVATE walker.cpp clear_folder.cpp run_folder.cpp work_folder.cpp)
