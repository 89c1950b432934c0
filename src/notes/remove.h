// Removal: takes out notes embedded by an earlier run and restores references.
#pragma once

#include "xml/document.h"

namespace inkweave::notes {

// Walks the children of node from the last to the first (each child's own
// subtree first) and removes the note markers embedded in that mode (1, 2 or
// 3); in modes 2 and 3 the stored reference is parsed in fragmentDoc and put
// back in the marker's place. Any other mode changes nothing.
void RemoveEmbeddedNotes(xml::Node node, int mode, xml::Document& fragmentDoc);

}  // namespace inkweave::notes
