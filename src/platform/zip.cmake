# Zip archive layer over libzip.
target_sources(iw_platform PRIVATE zip_names.cpp zip_open.cpp zip_extract.cpp zip_layout.cpp zip_update.cpp)
