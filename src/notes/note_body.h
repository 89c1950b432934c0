// The note body: the text of a note section as inline content, the part of
// a note marker between its brackets.
#pragma once

#include "xml/document.h"

namespace inkweave::notes {

// Appends the note body of section to target. Titles of the section are left
// out; every other child gives its content, or a "notesbody" style with its
// own text when it has none. Blocks at every level (paragraphs, poems,
// stanzas, verses, citations, nested sections, tables and the like, which
// may not stand inside a paragraph) give their content in their place, and
// two of them that give content read apart: " / " between two verse lines,
// a blank between any other two, unless text stands between them already.
// An empty empty-line gives an empty "notesbody" style where it stands,
// other empty blocks nothing; nothing is added before the first content or
// after the last, so a note of one paragraph is its paragraph's content.
void CopyNoteBody(xml::Node section, xml::Node target);

}  // namespace inkweave::notes
