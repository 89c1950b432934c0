// The book's blank-text rule as the book is loaded: a blank text stays inside
// the elements of inline content, where it separates words, and goes
// between blocks.
#include "book/blank_text.h"

#include <gtest/gtest.h>

#include <string>

#include "xml/document.h"

namespace inkweave {
namespace {

std::string Reloaded(const std::string& bytes) {
  xml::Document doc(KeepsBlankText);
  doc.LoadFromBytes(bytes);
  return doc.SaveToBytes();
}

TEST(BookBlankText, StaysInInlineElementsAndGoesBetweenBlocks) {
  for (const char* kept : {"p", "v", "subtitle", "text-author", "td", "th", "strong", "emphasis", "style", "a",
                           "strikethrough", "sub", "sup", "code"}) {
    std::string element = std::string("<") + kept + "> </" + kept + ">";
    EXPECT_EQ(Reloaded("<r>" + element + "</r>"), "<r>" + element + "</r>\n") << kept;
  }
  for (const char* dropped : {"section", "title", "body", "poem", "stanza", "cite", "epigraph", "tr", "table"}) {
    EXPECT_EQ(Reloaded(std::string("<r><") + dropped + ">\n </" + dropped + "></r>"),
              std::string("<r><") + dropped + "/></r>\n")
        << dropped;
  }
  // Local names count, whatever the prefix; letter case counts.
  EXPECT_EQ(Reloaded("<r xmlns:f=\"urn:f\"><f:p> </f:p><P> </P></r>"), "<r xmlns:f=\"urn:f\"><f:p> </f:p><P/></r>\n");
}

}  // namespace
}  // namespace inkweave
