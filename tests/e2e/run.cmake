# end-to-end: run
