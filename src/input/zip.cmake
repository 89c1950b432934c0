# Zip input: extraction of archives into work folders.
