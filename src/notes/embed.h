// Embedding: copies each referenced note's text beside its reference.
#pragma once

#include <string>
#include <string_view>

#include "notes/embed_budget.h"
#include "notes/mode.h"
#include "notes/note_index.h"
#include "xml/document.h"

namespace inkweave::notes {

struct EmbedContext {
  const NoteIndex& Index;
  const Mode& NoteMode;
  bool ItalicNotes;                // the note's text in an "emphasis" element
  std::string_view BookNamespace;  // every created element goes in it, without a prefix
  EmbedBudget& Budget;             // charged before each marker and holder is made
};

// The value of the node's first attribute whose qualified name contains
// ":href" (namespace declarations included, as they come first); later
// attributes are not looked at. Empty when there is none.
std::string FindLink(xml::Node node);

// Walks the subtree of node (its children first, from the last to the first)
// and embeds every note reference found. depth is 0 for the main body's
// children and 1 inside a note marker just built; references inside a marker
// built at depth 1 stay as copied. Raises LimitExceededError when the next
// marker or holder would take the budget past its bound; what is embedded by
// then stays.
void EmbedNotes(xml::Node node, int depth, const EmbedContext& context);

}  // namespace inkweave::notes
