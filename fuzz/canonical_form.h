// A canonical text of a subtree, for telling whether two trees hold the same
// book content: names with their namespace URIs, attributes, texts and other
// nodes in order. Namespace declarations are left out, since where they stand
// does not change what a name means, adjacent texts count as one text, and
// empty texts as none.
#pragma once

#include <string>

#include "xml/document.h"

namespace inkweave::fuzz {

// The canonical text of node and everything below it; "" for an empty handle.
std::string CanonicalForm(xml::Node node);

// The canonical text of every child of the document node except the DTD.
std::string CanonicalDocument(xml::Document& document);

}  // namespace inkweave::fuzz
