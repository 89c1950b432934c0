/*
 * Maps case-folded link targets to note sections, filled by a walk down nested sections.
 */
#include "notes/note_index.h"

#include "notes/case_fold.h"

namespace inkweave::notes {

void NoteIndex::Clear() { entries_.clear(); }

void NoteIndex::Add(std::string_view key, xml::Node section) {
  // The size is read before insertion, so places run 0, 1, 2 without gaps; a duplicate key uses
  // none up.
  entries_.try_emplace(FoldCase(key), IndexedNote{section, entries_.size()});
}

IndexedNote NoteIndex::Find(std::string_view key) const {
  auto entry = entries_.find(FoldCase(key));
  return entry == entries_.end() ? IndexedNote() : entry->second;
}

std::size_t NoteIndex::Count() const { return entries_.size(); }

void IndexNotes(xml::Node body, NoteIndex& index) {
  for (xml::NodeWalk walk(body); walk.Next();) {
    xml::Node node = walk.Current();
    if (!walk.Entering() || node == body) continue;
    // Anything but a section is skipped with everything inside it.
    if (!node.HasName("section")) {
      walk.SkipChildren();
    } else if (node.HasAttribute("id")) {
      // A section without an id gets no entry, but the walk still reaches sections inside it.
      index.Add("#" + node.AttributeValue("id").value_or(""), node);
    }
  }
}

}  // namespace inkweave::notes
