# zip input tests
