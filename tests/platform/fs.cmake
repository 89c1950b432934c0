# fs layer tests.
