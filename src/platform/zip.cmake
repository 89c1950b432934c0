# Zip archive layer over libzip.
