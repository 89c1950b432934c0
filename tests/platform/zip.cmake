# zip layer tests.
