# end-to-end: hostile
