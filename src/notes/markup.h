// The markup of an embedded note: the note marker that carries the note's
// text beside its reference, the reference holder that takes the
// reference's place in modes 2 and 3, the lead-in, and the stored reference
// from which a later run restores the reference.
#pragma once

#include <string>
#include <string_view>

#include "xml/document.h"

namespace inkweave::notes {

// Values of the "name" attribute of the "style" elements the embedding adds.
inline constexpr std::string_view kMarkerStyleName = "notes";
inline constexpr std::string_view kNoteBodyStyleName = "notesbody";

// The opening of a note in mode 2: the reference's visible text without its
// brackets, followed by ", "; empty when that text is empty.
std::string LeadIn(xml::Node reference);

// The reference's own markup, UTF-8, in base64: what its holder stores.
std::string StoreReference(xml::Node reference);

// An unplaced note marker in the namespace: " [" and the lead-in in bold,
// the note body (in an "emphasis" element when italic), "]" in bold.
xml::NewNode BuildNoteMarker(xml::Node section, std::string_view leadIn, bool italic, std::string_view bookNamespace);

// An unplaced reference holder: an empty "style" whose "name" is the stored
// reference.
xml::NewNode BuildReferenceHolder(xml::Document& document, std::string_view storedReference,
                                  std::string_view bookNamespace);

// A "style" element whose "name" is exactly "notes".
bool IsNoteMarker(xml::Node node);

// When node is a reference holder ("style" with a "name" attribute): true,
// and reference receives the decoded bytes of the stored reference (possibly
// empty). Otherwise false.
bool ReadReferenceHolder(xml::Node node, std::string& reference);

// Parses stored reference bytes into document: as UTF-8 (or what their own
// declaration names) when they are valid UTF-8 as a whole, else as
// windows-1251, the code page older tools stored references in. Raises
// XmlParseError when the bytes are not well-formed XML.
void LoadStoredReference(xml::Document& document, std::string_view bytes);

}  // namespace inkweave::notes
