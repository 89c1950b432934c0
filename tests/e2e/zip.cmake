# end-to-end: zip
