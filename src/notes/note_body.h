// The note body: the text of a note section as inline content, the part of
// a note marker between its brackets.
#pragma once

#include "platform/xml_document.h"

namespace inkweave::notes {

// Appends the note body of section to target. Titles of the section are left
// out; every other child gives its content, or a "notesbody" style when it
// has none. Blocks below that level (poems, stanzas, verses, citations,
// nested sections, tables and the like, which may not stand inside a
// paragraph) give their content in their place, a verse line parted from the
// next by " / ", any other block from the next by a blank; an empty
// empty-line gives an empty "notesbody" style, other empty blocks nothing.
void CopyNoteBody(xml::Node section, xml::Node target);

}  // namespace inkweave::notes
