# The folder walk, work folders and folder clearing.
target_sources(iw_input PRIVATE walker.cpp)
