# Zip input: extraction of archives into work folders.
target_sources(iw_input PRIVATE zip_input.cpp zip_replace_prompt.cpp)
