# xml layer tests.
