// A book far larger than real ones: many references side by side in one
// paragraph, each to its own note. Every one must be embedded and restored.
#include <gtest/gtest.h>

#include <string>

#include "notes/markup.h"
#include "notes_fixture.h"

namespace inkweave::notes {
namespace {

using test::BookText;
using test::LoadedBook;

constexpr int kReferences = 50000;

TEST(ManyReferences, AllAreEmbeddedAndRestored) {
  std::string paragraph = "<p>start";
  std::string notes;
  for (int i = 0; i < kReferences; ++i) {
    const std::string id = std::to_string(i);
    // The link says "#N" while the section id says "n", so a reference finds its note only because
    // lookup ignores letter case.
    paragraph += "<a l:href=\"#N" + id + "\">[" + id + "]</a>";
    notes += "<section id=\"n" + id + "\"><p>Note " + id + "</p></section>";
  }
  paragraph += "</p>";
  LoadedBook book(BookText(paragraph, notes));
  // Taken before embedding, which changes this paragraph in place.
  const std::string original = book.Main("p").Markup();

  book.Embed(2);
  EXPECT_EQ(book.Index.Count(), static_cast<std::size_t>(kReferences));
  xml::Node child = book.Main("p").FirstChild();
  ASSERT_EQ(child.Value(), "start");
  int embedded = 0;
  // Each turn uses up two siblings: the body steps from the holder to its marker, and the loop's
  // own step moves on to the next holder. After "start", reference 0 is siblings 1 and 2, and
  // reference 1 is siblings 3 and 4.
  for (child = child.NextSibling(); child; child = child.NextSibling()) {
    const std::string id = std::to_string(embedded);
    std::string stored;
    ASSERT_TRUE(ReadReferenceHolder(child, stored)) << id;
    ASSERT_NE(stored.find("\"#N" + id + "\""), std::string::npos) << id;
    child = child.NextSibling();
    ASSERT_TRUE(IsNoteMarker(child)) << id;
    ASSERT_EQ(child.FirstChild().Value(), " [" + id + ", ") << id;
    ASSERT_EQ(child.FirstChild().NextSibling().Value(), "Note " + id) << id;
    ++embedded;
  }
  // The loop also ends quietly when the siblings run out early, so this count is what shows that
  // no reference is missing.
  EXPECT_EQ(embedded, kReferences);

  book.Remove(2);
  EXPECT_EQ(book.Main("p").Markup(), original);
}

}  // namespace
}  // namespace inkweave::notes
