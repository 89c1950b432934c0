// The tests' own blank-text rule, apart from the book's, so that the XML
// layer is tested without it: a blank text stays inside a few elements where
// a blank separates words in a book, and goes elsewhere.
#pragma once

#include <string_view>

namespace inkweave::xml::test_rule {

inline bool KeepsInlineBlanks(std::string_view parentLocalName) {
  for (std::string_view name : {"p", "a", "sup", "strong", "emphasis"}) {
    if (name == parentLocalName) return true;
  }
  return false;
}

}  // namespace inkweave::xml::test_rule
