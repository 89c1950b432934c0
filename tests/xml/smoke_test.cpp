// The main paths of the XML layer end to end: load, walk, change, save.
#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "inline_blanks.h"
#include "support/test_support.h"
#include "xml/document.h"

namespace inkweave::xml {
namespace {

// The tests below count on this layout: the description is the root's first child and two bodies
// follow it, with line breaks and indents between the blocks but meaningful spaces around the
// link.
constexpr const char* kBook =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">\n"
    "  <description>\n    <title-info><book-title>Книга</book-title></title-info>\n  </description>\n"
    "  <body>\n    <section><p>Text <a l:href=\"#n1\" type=\"note\">[1]</a> more</p></section>\n  </body>\n"
    "  <body name=\"notes\"><section id=\"n1\"><title><p>1</p></title><p>One</p></section></body>\n"
    "</FictionBook>\n";

TEST(XmlSmoke, LoadsWalksChangesAndSaves) {
  Document doc(test_rule::KeepsInlineBlanks);
  doc.LoadFromBytes(kBook);
  // Dropping the blanks between blocks during the load does not count as a change.
  EXPECT_FALSE(doc.Modified());
  Node root = doc.Root();
  ASSERT_TRUE(root);
  EXPECT_EQ(root.QualifiedName(), "FictionBook");
  EXPECT_EQ(root.AttributeValue("xmlns"), "http://www.gribuser.ru/xml/fictionbook/2.0");
  EXPECT_EQ(root.ChildCount(), 3u);  // blank text between the blocks is gone

  Node description = root.FirstChildNamed("description");
  ASSERT_TRUE(description);
  EXPECT_EQ(description.FirstChild().FirstChild().Value(), "Книга");

  Node body = root.ChildAt(1);
  Node paragraph = body.FirstChild().FirstChild();
  // The three are "Text ", the link and " more", so the link is at index 1.
  EXPECT_EQ(paragraph.ChildCount(), 3u);
  Node link = paragraph.ChildAt(1);
  EXPECT_EQ(link.AttributeValue("l:href"), "#n1");
  EXPECT_EQ(link.AttributeCount(), 2u);

  // The new element stands outside the tree until AppendChild, so giving it an attribute and a
  // value leaves the document unmodified.
  NewNode mark = doc.CreateElement("custom-info", root.NamespaceUri());
  mark.Get().SetAttribute("info-type", "unnoted");
  mark.Get().SetValue("1");
  EXPECT_FALSE(doc.Modified());
  // The append takes the handle by move; from here on the element is reached through the returned
  // node.
  Node placed = description.AppendChild(std::move(mark));
  EXPECT_TRUE(doc.Modified());
  // Markup of a lone node has to declare the namespace it uses, while in the saved document the
  // root's declaration already covers it.
  EXPECT_EQ(placed.Markup(),
            "<custom-info xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" info-type=\"unnoted\">1</custom-info>");

  std::string saved = doc.SaveToBytes();
  EXPECT_NE(saved.find("<custom-info info-type=\"unnoted\">1</custom-info>"), std::string::npos) << saved;
  // A search from the end limited to position 0 can match only at the very start.
  EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << saved;

  Document again(test_rule::KeepsInlineBlanks);
  again.LoadFromBytes(saved);
  // The comparison is with the first save, not kBook, which still has the blanks and lacks the new
  // element.
  EXPECT_EQ(again.SaveToBytes(), saved);
}

TEST(XmlSmoke, SavesToFileAndLoadsItBack) {
  test::TempFolder folder;
  Document doc(test_rule::KeepsInlineBlanks);
  doc.LoadFromBytes(kBook);
  // With the description gone a body comes first, which the reloaded file must show.
  doc.Root().FirstChild().Remove();
  EXPECT_TRUE(doc.Modified());
  doc.SaveToFile(folder / "book.fb2");
  EXPECT_FALSE(doc.Modified());
  Document again(test_rule::KeepsInlineBlanks);
  again.LoadFromFile(folder / "book.fb2");
  EXPECT_EQ(again.Root().FirstChild().QualifiedName(), "body");
}

TEST(XmlSmoke, MissingFileIsAnInOutError) {
  test::TempFolder folder;
  Document doc(test_rule::KeepsInlineBlanks);
  try {
    doc.LoadFromFile(folder / "x.fb2");
    // Reached only if the load does not throw.
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + (folder / "x.fb2") + "\". No such file or directory");
  }
}

}  // namespace
}  // namespace inkweave::xml
