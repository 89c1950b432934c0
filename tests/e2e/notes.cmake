# end-to-end: notes
iw_add_test(notes_round_trip_test RUNS_BINARY
  SOURCES
    notes_round_trip_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/notes/generated_books.cpp
  LIBS iw_notes)
target_include_directories(notes_round_trip_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/notes)
