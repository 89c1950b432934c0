# Packed saving into zip archives.
