# end-to-end: book
