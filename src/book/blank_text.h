// Which blank texts of a book are text: a text of blanks only is layout
// between block elements and goes as the book is loaded, except inside the
// elements where a blank separates words ("<emphasis>one</emphasis>
// <strong>two</strong>" must keep its blank).
#pragma once

#include <string_view>

namespace inkweave {

// The book's xml::BlankTextRule: true for the elements, by local name, whose
// blank texts stay.
bool KeepsBlankText(std::string_view parentLocalName);

}  // namespace inkweave
