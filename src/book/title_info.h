// Reading the book facts from a "title-info" element: authors, title and
// the first named sequence.
#pragma once

#include <string>

#include "book/book_facts.h"
#include "xml/document.h"

namespace inkweave {

// The display name of an "author" element: last name, first name and middle
// name, or the nickname when those give nothing; empty when the author has
// no name at all.
std::string AuthorDisplayName(xml::Node author);

// Adds what the "title-info" element says to the facts: up to three authors,
// the book title (a later one replaces an earlier one) and the name and
// number of the first sequence that has a name.
void ReadTitleInfo(xml::Node titleInfo, BookFacts& facts);

}  // namespace inkweave
