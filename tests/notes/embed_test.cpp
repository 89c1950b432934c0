// Which nodes are references, and what embedding does around them.
#include "notes/embed.h"

#include <gtest/gtest.h>

#include <regex>

#include "notes_fixture.h"

namespace inkweave::notes {
namespace {

using test::BookText;
using test::DescribeChildren;
using test::LoadedBook;

// Notes body shared by most tests here. n2 refers to n3 and n3 to n4, one step further than the
// embedding follows; self refers to itself; Mixed is looked up in another letter case; the last id
// is empty so that the link "#" has a section to find. The title of n1 must not show up in a copy:
// the expected strings hold only "One".
const char kNotes[] =
    "<title><p>Notes</p></title>"
    "<section id=\"n1\"><title><p>1</p></title><p>One</p></section>"
    "<section id=\"n2\"><p>Two<a l:href=\"#n3\">[3]</a></p></section>"
    "<section id=\"n3\"><p>Three<a l:href=\"#n4\">[4]</a></p></section>"
    "<section id=\"n4\"><p>Four</p></section>"
    "<section id=\"self\"><p>Me<a l:href=\"#self\">*</a></p></section>"
    "<section id=\"Mixed\"><p>M</p></section>"
    "<section id=\"\"><p>Empty</p></section>";

// Holders store a long base64 text; the removal tests check what it holds.
std::string AbbreviateHolders(const std::string& description) {
  // The lookahead includes the closing bracket, so only the exact names notes and notesbody are
  // spared; a base64 text that merely begins with "notes" is still taken for a holder. The
  // optional xmlns part covers holders that must declare the book namespace themselves.
  static const std::regex holder(R"(style\[(xmlns=\S+ )?name=(?!notes\]|notesbody\])[^\] ]*\])");
  return std::regex_replace(description, holder, "HOLDER");
}

// The link cases pin down which attribute counts: the first one with a prefix and the local name
// href, whatever the prefix. With l:href="#none" before x:href="#n1" the first decides, no note is
// found and nothing is added. A declaration xmlns:href counts as well and comes before the real
// attributes, so its value "urn:x" hides the l:href beside it.
TEST(EmbedNotes, ReferencesAndWhatGoesBesideThem) {
  // What follows a reference to n1 in modes 1 and 3. Mode 2 also puts the reference's number in
  // the opening marker, so those cases spell their text out.
  const std::string one = R"(style[name=notes](strong(" [") "One" strong("]")))";
  const struct {
    const char* What;
    // Mode 1 keeps the reference and adds the note after it. Modes 2 and 3 put a holder in its
    // place, and mode 2 moves the number into the marker: "[12]" gives " [12, ".
    int Mode;
    std::string Paragraph;  // the content of a paragraph of the main body
    std::string After;      // its children after embedding
  } cases[] = {
      {"reference as last child", 1, R"(x<a l:href="#n1">1</a>)", R"("x" a[l:href=#n1]("1") )" + one},
      {"two side by side", 1, R"(<a l:href="#n1">1</a><a l:href="#n1">1</a>)",
       R"(a[l:href=#n1]("1") )" + one + R"( a[l:href=#n1]("1") )" + one},
      {"two side by side, mode 2", 2, R"(<a l:href="#n1">1</a><a l:href="#n1">2</a>)",
       R"(HOLDER style[name=notes](strong(" [1, ") "One" strong("]")) )"
       R"(HOLDER style[name=notes](strong(" [2, ") "One" strong("]")))"},
      {"link in other letter case", 1, R"(<a l:href="#N1">1</a>)", R"(a[l:href=#N1]("1") )" + one},
      {"id in other letter case", 1, R"(<a l:href="#mIXED">m</a>)",
       R"(a[l:href=#mIXED]("m") style[name=notes](strong(" [") "M" strong("]")))"},
      {"link to the main body", 1, R"(<a l:href="#ch1">see</a>)", R"(a[l:href=#ch1]("see"))"},
      {"web address", 1, R"(<a l:href="http://example.com/#n1">w</a>)", R"(a[l:href=http://example.com/#n1]("w"))"},
      {"other book", 1, R"(<a l:href="other.fb2#n1">o</a>)", R"(a[l:href=other.fb2#n1]("o"))"},
      {"link without prefix", 1, R"(<a href="#n1">1</a>)", R"(a[href=#n1]("1"))"},
      {"another prefix", 1, R"(<a xmlns:xlink="http://www.w3.org/1999/xlink" xlink:href="#n1">1</a>)",
       R"(a[xmlns:xlink=http://www.w3.org/1999/xlink xlink:href=#n1]("1") )" + one},
      {"first link attribute decides", 1, R"(<a xmlns:x="urn:x" l:href="#none" x:href="#n1">1</a>)",
       R"(a[xmlns:x=urn:x l:href=#none x:href=#n1]("1"))"},
      {"namespace declarations come first", 1, R"(<a xmlns:href="urn:x" l:href="#n1">1</a>)",
       R"(a[xmlns:href=urn:x l:href=#n1]("1"))"},
      {"any element name", 1, R"(<sup l:href="#n1">1</sup>)", R"(sup[l:href=#n1]("1") )" + one},
      {"image", 3, R"(<image l:href="#n1"/>)", "HOLDER " + one},
      {"empty link", 1, R"(<a l:href="">x</a>)", R"(a[l:href=]("x"))"},
      {"link to an empty id", 1, R"(<a l:href="#">x</a>)",
       R"(a[l:href=#]("x") style[name=notes](strong(" [") "Empty" strong("]")))"},
      {"superscript number, mode 2", 2, R"(<a l:href="#n1"><sup>7</sup></a>)",
       R"(HOLDER style[name=notes](strong(" [7, ") "One" strong("]")))"},
      {"bracketed number, mode 2", 2, R"(<a l:href="#n1">[12]</a>)",
       R"(HOLDER style[name=notes](strong(" [12, ") "One" strong("]")))"},
      {"text beside a superscript, mode 2", 2, R"(<a l:href="#n1">note <sup>7</sup></a>)",
       R"(HOLDER style[name=notes](strong(" [7, ") "One" strong("]")))"},
      // A note that refers to another: embedded inside the outer marker; a
      // third note referred to from there stays as copied.
      {"chain, mode 1", 1, R"(<a l:href="#n2">2</a>)",
       R"(a[l:href=#n2]("2") style[name=notes](strong(" [") "Two" a[l:href=#n3]("[3]") )"
       R"(style[name=notes](strong(" [") "Three" a[l:href=#n4]("[4]") strong("]")) strong("]")))"},
      {"chain, mode 3", 3, R"(<a l:href="#n2">2</a>)",
       R"(HOLDER style[name=notes](strong(" [") "Two" HOLDER )"
       R"(style[name=notes](strong(" [") "Three" a[l:href=#n4]("[4]") strong("]")) strong("]")))"},
      {"chain, mode 2", 2, R"(<a l:href="#n2">2</a>)",
       R"(HOLDER style[name=notes](strong(" [2, ") "Two" HOLDER )"
       R"(style[name=notes](strong(" [3, ") "Three" a[l:href=#n4]("[4]") strong("]")) strong("]")))"},
      {"self-reference", 1, R"(<a l:href="#self">*</a>)",
       R"(a[l:href=#self]("*") style[name=notes](strong(" [") "Me" a[l:href=#self]("*") )"
       R"(style[name=notes](strong(" [") "Me" a[l:href=#self]("*") strong("]")) strong("]")))"},
      {"reference inside inline markup", 1, R"(<emphasis>e<a l:href="#n1">1</a></emphasis>z)",
       R"(emphasis("e" a[l:href=#n1]("1") )" + one + R"() "z")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case needs a book of its own because embedding changes the tree. The section id ch1 is
    // the target of the "link to the main body" case: the id exists, but not among the notes, so
    // it must not be embedded.
    LoadedBook book(BookText("<section id=\"ch1\"><p>" + c.Paragraph + "</p></section>", kNotes));
    book.Embed(c.Mode);
    EXPECT_EQ(AbbreviateHolders(DescribeChildren(book.Main("section").FirstChild())), c.After);
  }
}

// Both notes used here hold references themselves. Those are worked on in the copies placed in the
// main body; in mode 2, embedding in the notes body itself would put holders there and change this
// description.
TEST(EmbedNotes, NotesAreReadNeverChanged) {
  LoadedBook book(BookText(R"(<p><a l:href="#n2">2</a><a l:href="#self">*</a></p>)", kNotes));
  const std::string before = DescribeChildren(book.Notes);
  book.Embed(2, true);
  EXPECT_EQ(DescribeChildren(book.Notes), before);
}

// Three links that must not match: an id of the main body, an id found nowhere, and an href
// without a prefix, although the last names an existing note.
TEST(EmbedNotes, ABodyWithoutReferencesIsLeftAlone) {
  LoadedBook book(BookText(
      R"(<section id="ch1"><p>plain <a l:href="#ch1">toc</a> <a l:href="#nowhere">x</a> <a href="#n1">y</a></p></section>)",
      kNotes));
  const std::string before = DescribeChildren(book.MainBody);
  book.Embed(2);
  EXPECT_EQ(DescribeChildren(book.MainBody), before);
  // The comparison above covers the main body only; this covers the whole document.
  EXPECT_FALSE(book.Doc.Modified());
}

// The comments body has a section N1, which equals n1 once letter case is folded, so two sections
// compete for "#n1". The expected "One" shows that the notes body wins, while c1 is found only
// among the comments.
TEST(EmbedNotes, CommentsBodyNotesAreEmbeddedTooAndNotesWin) {
  LoadedBook book(BookText(R"(<p><a l:href="#n1">1</a><a l:href="#c1">c</a></p>)", kNotes,
                           R"(<section id="c1"><p>Comment</p></section><section id="N1"><p>Not this</p></section>)"));
  book.Embed(3);
  EXPECT_EQ(AbbreviateHolders(DescribeChildren(book.Main("p"))),
            R"(HOLDER style[name=notes](strong(" [") "One" strong("]")) )"
            R"(HOLDER style[name=notes](strong(" [") "Comment" strong("]")))");
}

// The root binds the book namespace both as the default and to fb, so an added element could be
// written either way. A style copied from the paragraph's spelling would read fb:style and fail
// the comparison.
TEST(EmbedNotes, CreatedElementsTakeTheBookNamespaceWithoutPrefix) {
  // The paragraph spells the book namespace with a prefix: what is added is
  // still unprefixed.
  LoadedBook book(
      "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
      "xmlns:fb=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">"
      "<body><fb:p>a<a l:href=\"#n\">1</a></fb:p></body>"
      "<body name=\"notes\"><section id=\"n\"><p>N</p><empty-line/></section></body></FictionBook>");
  book.Embed(2, true);
  EXPECT_EQ(AbbreviateHolders(DescribeChildren(book.MainBody.FirstChild())),
            R"("a" HOLDER style[name=notes](strong(" [1, ") emphasis("N" style[name=notesbody]) strong("]")))");
}

// With no default namespace on the root, the added style has to declare the book namespace itself,
// and the strong and emphasis inside it inherit it. The holder declares it too, but
// AbbreviateHolders hides that.
TEST(EmbedNotes, ABookWithoutNamespaceGetsElementsInTheBookNamespace) {
  LoadedBook book(
      "<FictionBook xmlns:l=\"http://www.w3.org/1999/xlink\"><body><p>a<a l:href=\"#n\">1</a></p></body>"
      "<body name=\"notes\"><section id=\"n\"><p>N</p><empty-line/></section></body></FictionBook>");
  book.Embed(2, true);
  EXPECT_EQ(AbbreviateHolders(DescribeChildren(book.MainBody.FirstChild())),
            R"("a" HOLDER style[xmlns=http://www.gribuser.ru/xml/fictionbook/2.0 name=notes])"
            R"((strong(" [1, ") emphasis("N" style[name=notesbody]) strong("]")))");
  // The copied note keeps its own (empty) namespace.
  EXPECT_EQ(book.MainBody.FirstChild().LastChild().ChildAt(1).FirstChild().NamespaceUri(), "");
}

}  // namespace
}  // namespace inkweave::notes
