// The note index: link targets ("#" + a note section's id) to note sections.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "xml/document.h"

namespace inkweave::notes {

// Keys are compared with letter case ignored (Unicode full case folding, then
// a plain comparison); the same comparison serves adding and lookup. The
// entry added first wins: a later key that compares equal changes nothing.
class NoteIndex {
 public:
  void Clear();
  // Adds (key, section) unless an equal key is present.
  void Add(std::string_view key, xml::Node section);
  // The section of the key, or an empty handle.
  xml::Node Find(std::string_view key) const;
  std::size_t Count() const;

 private:
  std::unordered_map<std::string, xml::Node> entries_;  // folded key -> section
};

// Adds an entry for every "section" with an "id" below body, walking only
// chains of nested sections, in document order (a section before the sections
// in it).
void IndexNotes(xml::Node body, NoteIndex& index);

}  // namespace inkweave::notes
