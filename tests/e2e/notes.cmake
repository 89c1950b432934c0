# end-to-end: notes
