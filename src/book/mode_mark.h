// The mode mark: the "custom-info" element of the description that records
// the note mode of an earlier embedding.
#pragma once

#include <string_view>

#include "xml/document.h"

namespace inkweave {

// A "custom-info" element whose "info-type" is exactly "unnoted" and whose
// content is a single text node. One without content, with a CDATA section
// or with mixed content is not a mark.
bool IsModeMark(xml::Node node);

// The number a mark holds: an optional minus sign and decimal digits that
// fit in 32 bits. Anything else raises NumberFormatError
// "'<text>' is not a valid integer value".
int ReadModeNumber(std::string_view text);

// The mark's number; raises as ReadModeNumber does.
int ModeOfMark(xml::Node mark);

// Adds a new mark recording mode to description, in the namespace
// namespaceUri, without a prefix: as its last child, or before its first
// "output" child, which the book's schema wants last.
void AppendModeMark(xml::Document& book, xml::Node description, std::string_view namespaceUri, int mode);

}  // namespace inkweave
