// The note index: link targets ("#" + a note section's id) to note sections.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "xml/document.h"

namespace inkweave::notes {

// A note as the index holds it: its section, and its place among the
// index's entries (0 for the first added), by which a pass keeps what it
// learns of each note for as long as the index stands. No note: an empty
// section.
struct IndexedNote {
  xml::Node Section;
  std::size_t Place = 0;

  explicit operator bool() const { return static_cast<bool>(Section); }
};

// Keys are compared with letter case ignored (Unicode full case folding, then
// a plain comparison); the same comparison serves adding and lookup. The
// entry added first wins: a later key that compares equal changes nothing.
class NoteIndex {
 public:
  void Clear();
  // Adds (key, section) unless an equal key is present.
  void Add(std::string_view key, xml::Node section);
  // The note of the key; none when the key is not there.
  IndexedNote Find(std::string_view key) const;
  std::size_t Count() const;

 private:
  std::unordered_map<std::string, IndexedNote> entries_;  // folded key -> note
};

// Adds an entry for every "section" with an "id" below body, walking only
// chains of nested sections, in document order (a section before the sections
// in it).
void IndexNotes(xml::Node body, NoteIndex& index);

}  // namespace inkweave::notes
