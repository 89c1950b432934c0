// Placeholder until the note passes are built: nothing is indexed, embedded
// or removed yet.
#include "notes/embed.h"
#include "notes/note_index.h"
#include "notes/remove.h"

namespace inkweave::notes {

void NoteIndex::Clear() { entries_.clear(); }
void NoteIndex::Add(std::string_view, xml::Node) {}
xml::Node NoteIndex::Find(std::string_view) const { return {}; }
std::size_t NoteIndex::Count() const { return entries_.size(); }
void IndexNotes(xml::Node, NoteIndex&) {}
void EmbedNotes(xml::Node, int, const EmbedContext&) {}
void RemoveEmbeddedNotes(xml::Node, int, xml::Document&) {}

}  // namespace inkweave::notes
