// The book pipeline: one FB2 book from loading to writing.
#pragma once

#include <string>

#include "book/book_source.h"
#include "book/output_ledger.h"
#include "notes/note_index.h"
#include "platform/xml_document.h"
#include "run/run_state.h"

namespace inkweave {

// What the description says about the current book; reset for every book.
struct BookFacts {
  std::string BookTitle;
  std::string SeriesName;
  std::string SeriesNumber;
  std::string Authors[3];
  int AuthorCount = 0;
  std::string BookNamespace;  // every element the program adds goes in it
};

// The objects every book reuses, made once by the run.
struct BookWork {
  xml::Document BookDoc;      // the book being processed
  xml::Document FragmentDoc;  // parses stored references when notes are removed
  notes::NoteIndex NoteIndex;
  BookFacts Facts;
  OutputLedger Outputs;  // what the books of this run have written
};

// What TransformBook did to the book, for its naming.
struct BookOutcome {
  bool changed = false;  // the document was changed (before the new mode mark)
  int previousMode = 0;  // the mode of the book's mark, 0 after a removal pass
};

// Everything between loading and naming, on the book loaded in
// work.BookDoc: facts reset and read, an earlier embedding taken out and
// notes embedded as the switches say, and the new mode mark. Reads and writes
// no file; failures raise.
BookOutcome TransformBook(const RunState& run, BookWork& work);

// Loads, transforms, names and writes one book. A book with nothing changed
// is not written where its output would be its own source, nor (without an
// output folder) when it came from an archive. An output path that an
// earlier book of the run wrote is not replaced: the book gets a numbered
// name instead. A failure is reported on one console line and sets
// ExitStatus; it does not raise.
void ProcessBook(RunState& run, BookWork& work, const BookSource& source);

}  // namespace inkweave
