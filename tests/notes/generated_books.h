// Books made up for round-trip tests: varied note references in the places
// real books put them, notes that refer to other notes and to themselves,
// and canonical XML to compare the results by.
#pragma once

#include <string>
#include <string_view>

#include "xml/document.h"

namespace inkweave::notes::test {

struct GeneratedBook {
  std::string Text;  // the whole book, UTF-8
  // References to existing notes directly in the main body's text.
  int References = 0;
  // It has a comments body (which the FB2 schema does not allow).
  bool HasComments = false;
};

// The same seed gives the same book. Books without a comments body are valid
// FB2 before anything is embedded.
GeneratedBook GenerateBook(unsigned seed);

// Canonical XML (inclusive, with comments) of a whole XML text.
std::string CanonicalXml(std::string_view text);
// Canonical XML of a whole book in which each stored reference is shown as
// the canonical XML of the reference it holds: two books whose holders store
// equal references with their namespace declarations in another order read
// the same.
std::string CanonicalBook(std::string_view bookBytes);
// Canonical XML of the first "body" of the book, after the loader's
// whitespace rule.
std::string CanonicalMainBody(std::string_view bookBytes);

}  // namespace inkweave::notes::test
