// The first look at a loaded book: its bodies, its description's facts and
// the mode mark an earlier run left in it.
#pragma once

#include "book/book_facts.h"
#include "core/options.h"
#include "xml/document.h"

namespace inkweave {

// The bodies of a book and the mode recorded by its mode mark (0 when none).
struct BookLayout {
  xml::Node MainBody;      // the first "body"
  xml::Node NotesBody;     // the last later "body" named "notes"
  xml::Node CommentsBody;  // the last later "body" named "comments"
  int PreviousMode = 0;
  // The book carries a mode mark: it is the output of an earlier run.
  bool Marked = false;
};

// Walks the children of the root element, from the first to the last: finds
// the bodies, and in every "description" reads each "title-info" into facts
// and each mode mark into previousMode. Under /D, and for a mark of another
// mode, the mark is removed from the book on the way.
BookLayout ReadBookLayout(xml::Node root, const Options& options, BookFacts& facts);

}  // namespace inkweave
