// Removal: takes out notes embedded by an earlier run and restores references.
#pragma once

#include "notes/mode.h"
#include "xml/document.h"

namespace inkweave::notes {

// Walks the children of node from the last to the first (each child's own
// subtree first) and removes the note markers embedded in that mode; in a
// mode that replaces the reference, the stored reference is parsed in
// fragmentDoc and put back in the marker's place.
void RemoveEmbeddedNotes(xml::Node node, const Mode& mode, xml::Document& fragmentDoc);

}  // namespace inkweave::notes
