// Taking embedded notes out again, and what a restore gives back.
#include "notes/remove.h"

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "notes/base64.h"
#include "notes/markup.h"
#include "notes_fixture.h"

namespace inkweave::notes {
namespace {

using test::BookText;
using test::Describe;
using test::DescribeChildren;
using test::LoadedBook;

// The notes refer to one another: n2 leads to n3, n3 to n1, and "self" to itself. Embedding
// therefore meets notes inside notes and a cycle, and removal has to take out the nested markers
// along with the outer ones.
const char kNotes[] =
    "<section id=\"n1\"><title><p>1</p></title><p>One</p><empty-line/><p>Again</p></section>"
    "<section id=\"n2\"><p>Two<a l:href=\"#n3\">[3]</a></p></section>"
    "<section id=\"n3\"><p>Three<a l:href=\"#n1\">[1]</a></p></section>"
    "<section id=\"self\"><p>Me<a l:href=\"#self\">*</a></p></section>";

// References stand in a title, side by side, inside an emphasis and in a verse, and "#N2" differs
// from its id in letter case. The last paragraph has links that get no note: "#ch1" names a
// section of the main body, which is not indexed, and the other leads outside the book.
const char kMainBody[] =
    "<title><p>Title<a l:href=\"#n1\" type=\"note\">[1]</a></p></title>"
    "<section id=\"ch1\">"
    "<p>Text<a l:href=\"#n1\" type=\"note\">[1]</a>more</p>"
    "<p><a l:href=\"#n1\">1</a><a l:href=\"#N2\"><sup>2</sup></a>tail<a l:href=\"#self\">*</a></p>"
    "<p>Сноска<a l:href=\"#n3\" type=\"note\">[сноска «3»]</a> и <emphasis>ещё<a l:href=\"#n2\">2</a></emphasis></p>"
    "<poem><stanza><v>line<a l:href=\"#n1\">1</a></v></stanza></poem>"
    "<p>see <a l:href=\"#ch1\">chapter</a> and <a l:href=\"http://example.com\">site</a></p>"
    "</section>";

TEST(RemoveEmbeddedNotes, RestoresTheMainBodyInEveryMode) {
  const std::string text = BookText(kMainBody, kNotes);
  const std::string original = DescribeChildren(LoadedBook(text).MainBody);
  for (int mode : {1, 2, 3}) {
    for (bool italic : {false, true}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << (italic ? " italic" : ""));
      LoadedBook book(text);
      book.Embed(mode, italic);
      // Without this check the test would also pass if embedding and removal both did nothing.
      ASSERT_NE(DescribeChildren(book.MainBody), original);
      book.Remove(mode);
      EXPECT_EQ(DescribeChildren(book.MainBody), original);
      // Saved and read again, the book is the same.
      LoadedBook reloaded(book.Doc.SaveToBytes());
      EXPECT_EQ(DescribeChildren(reloaded.MainBody), original);
    }
  }
}

TEST(RemoveEmbeddedNotes, EmbeddingAgainInAnotherModeEqualsEmbeddingDirectly) {
  const std::string text = BookText(kMainBody, kNotes);
  for (int first : {1, 2, 3}) {
    for (int second : {1, 2, 3}) {
      if (first == second) continue;
      SCOPED_TRACE(testing::Message() << "mode " << first << " then " << second);
      LoadedBook redone(text);
      // The first round is italic and the second is not, so anything left over from the first
      // would show up as an extra emphasis.
      redone.Embed(first, true);
      redone.Remove(first);
      redone.Embed(second);
      LoadedBook direct(text);
      direct.Embed(second);
      // Comparing the saved bytes covers the whole document, not just the main body.
      EXPECT_EQ(redone.Doc.SaveToBytes(), direct.Doc.SaveToBytes());
    }
  }
}

// Removal goes by the mode number it is given and does not work out from the book which mode was
// used to embed.
TEST(RemoveEmbeddedNotes, TheGivenModeIsTrusted) {
  const std::string text = BookText(R"(<p>x<a l:href="#n1">1</a>y</p>)", kNotes);
  const std::string marker = R"(style[name=notes](strong(" [") "One" style[name=notesbody] " " "Again" strong("]")))";
  // Only mode 2 puts the reference's visible text into the opening bracket, so the rows embedded
  // in mode 2 expect this form and those embedded in mode 1 the plain one.
  const std::string markerWithLeadIn =
      R"(style[name=notes](strong(" [1, ") "One" style[name=notesbody] " " "Again" strong("]")))";
  // Modes 2 and 3 both keep the reference in a holder, so removal under either number restores
  // what the other embedded. 0, 7 and -1 name no mode, and the book stays as embedded.
  const struct {
    int Embedded;
    int Given;
    std::string After;  // the paragraph's children; HOLDER: the holder as embedded
  } cases[] = {
      {2, 1, R"("x" HOLDER "y")"},                                // markers go, holders stay
      {1, 2, R"("x" a[l:href=#n1]("1") )" + marker + R"( "y")"},  // no holder before the marker
      {3, 2, R"("x" a[l:href=#n1]("1") "y")"},
      {2, 3, R"("x" a[l:href=#n1]("1") "y")"},
      {2, 0, R"("x" HOLDER )" + markerWithLeadIn + R"( "y")"},
      {1, 0, R"("x" a[l:href=#n1]("1") )" + marker + R"( "y")"},
      {2, 7, R"("x" HOLDER )" + markerWithLeadIn + R"( "y")"},
      {2, -1, R"("x" HOLDER )" + markerWithLeadIn + R"( "y")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "embedded " << c.Embedded << ", removed as " << c.Given);
    LoadedBook book(text);
    book.Embed(c.Embedded);
    // Read before removal, which may replace the holder. It is the second child, right after the
    // text "x"; mode 1 keeps the reference itself and has no holder to read.
    std::string holder = c.Embedded == 1 ? "" : Describe(book.Main("p").FirstChild().NextSibling());
    book.Remove(c.Given);
    std::string expected = c.After;
    if (auto at = expected.find("HOLDER"); at != std::string::npos) expected.replace(at, 6, holder);
    EXPECT_EQ(DescribeChildren(book.Main("p")), expected);
  }
}

TEST(RemoveEmbeddedNotes, OnlyExactMarkersWithTheirHoldersAreRestored) {
  // The fragment declares both namespaces itself because it is parsed alone, outside the book.
  const std::string reference = Base64Encode(
      "<a xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\" "
      "l:href=\"#n1\">1</a>");
  const std::string marker = R"(<style name="notes"><strong> [</strong>One<strong>]</strong></style>)";
  const std::string markerSeen = R"(style[name=notes](strong(" [") "One" strong("]")))";
  // Mode 1 drops the marker and leaves whatever stands before it. Mode 2 acts only when the marker
  // directly follows a holder that gives back a reference, and otherwise leaves both in place. A
  // name of "====" is padding alone and stores no bytes, so its marker stays in mode 2.
  const struct {
    const char* What;
    std::string Paragraph;
    std::string Mode1;  // the paragraph's children after removal in mode 1
    std::string Mode2;  // and in mode 2
  } cases[] = {
      {"marker first in its parent", marker + "x", R"("x")", markerSeen + R"( "x")"},
      {"marker in other letter case", R"(<style name="Notes">n</style>)", R"(style[name=Notes]("n"))",
       R"(style[name=Notes]("n"))"},
      {"holder without a name", "<style/>" + marker, "style", "style " + markerSeen},
      {"holder that stores nothing", R"(<style name="===="/>)" + marker, "style[name=====]",
       "style[name=====] " + markerSeen},
      {"holder that is not a style", "<strong name=\"" + reference + "\"/>" + marker, "strong[name=" + reference + "]",
       "strong[name=" + reference + "] " + markerSeen},
      {"text before the marker", "x" + marker, R"("x")", R"("x" )" + markerSeen},
      {"holder and marker", "<style name=\"" + reference + "\"/>" + marker, "style[name=" + reference + "]",
       R"(a[l:href=#n1]("1"))"},
      // An older encoder broke its lines; the breaks are skipped.
      {"holder with line breaks",
       "<style name=\"" + reference.substr(0, 20) + "&#13;&#10;" + reference.substr(20) + "\"/>" + marker, "",
       R"(a[l:href=#n1]("1"))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    for (int mode : {1, 2}) {
      LoadedBook book(BookText("<p>" + c.Paragraph + "</p>", kNotes));
      book.Remove(mode);
      // An empty Mode1 means the result is not compared, as in the row with line breaks; removal
      // itself has still run.
      if (mode == 1 && c.Mode1.empty()) continue;
      EXPECT_EQ(DescribeChildren(book.Main("p")), mode == 1 ? c.Mode1 : c.Mode2) << "mode " << mode;
    }
  }
}

// The pass is handed each child of the main body and takes markers out from below that child, so a
// marker that is such a child itself is not removed. Embedding does handle a reference in that
// position, which is why one can be there.
TEST(RemoveEmbeddedNotes, AMarkerDirectlyInTheMainBodyStays) {
  LoadedBook book(BookText(R"(<a l:href="#n1">1</a><p>x<a l:href="#n1">1</a></p>)", kNotes));
  book.Embed(2);
  std::string children;
  for (xml::Node child = book.MainBody.FirstChild(); child; child = child.NextSibling())
    children += child.QualifiedName() + " ";
  // The reference has become a holder followed by its marker, ahead of the paragraph.
  EXPECT_EQ(children, "style style p ");
  book.Remove(2);
  EXPECT_TRUE(IsNoteMarker(book.MainBody.FirstChild().NextSibling()));
  EXPECT_EQ(DescribeChildren(book.Main("p")), R"("x" a[l:href=#n1]("1"))");
}

// The prefix "l" is declared on the book's root as well, so the link keeps its meaning when the
// declaration on the reference goes.
TEST(RemoveEmbeddedNotes, TheRestoredReferenceLosesItsNamespaceDeclarations) {
  LoadedBook book(BookText(
      R"(<p><a xmlns:l="http://www.w3.org/1999/xlink" xmlns:unused="urn:unused" l:href="#n1" type="note">[1]</a></p>)",
      kNotes));
  book.Embed(3);
  book.Remove(3);
  xml::Node restored = book.Main("p").FirstChild();
  EXPECT_EQ(Describe(restored), R"(a[l:href=#n1 type=note]("[1]"))");
  // Its link is still in the XLink namespace, and the book reads the same
  // after saving.
  LoadedBook reloaded(book.Doc.SaveToBytes());
  EXPECT_EQ(Describe(reloaded.Main("p").FirstChild()), R"(a[l:href=#n1 type=note]("[1]"))");
  reloaded.Embed(1);
  // Embedding finds the note again only if the restored link is still recognised as one. Mode 1
  // puts the marker after the reference, so it is the last child.
  EXPECT_TRUE(IsNoteMarker(reloaded.Main("p").LastChild()));
}

// The six letters are single bytes above 0x7F that do not form valid UTF-8, so reading them as
// UTF-8 cannot give the expected text.
TEST(RemoveEmbeddedNotes, StoredReferencesInWindows1251AreReadToo) {
  // "[сноска]" as an older tool stored it: windows-1251 bytes, no declaration.
  const std::string stored = Base64Encode(
      "<a xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\" "
      "l:href=\"#n1\">[\xF1\xED\xEE\xF1\xEA\xE0]</a>");
  LoadedBook book(BookText(
      "<p>x<style name=\"" + stored + "\"/><style name=\"notes\"><strong> [</strong>One<strong>]</strong></style>y</p>",
      kNotes));
  book.Remove(2);
  EXPECT_EQ(DescribeChildren(book.Main("p")), R"("x" a[l:href=#n1]("[сноска]") "y")");
}

TEST(RemoveEmbeddedNotes, AStoredReferenceThatDoesNotParseFailsTheBook) {
  // In turn: text without any element, an element that is never closed, and control characters.
  // Mode 2 is used because mode 1 leaves holders alone. The error has to come out of Remove
  // instead of the marker being passed over, as it is when a holder stores nothing.
  for (const char* bytes : {"ABC", "<a>unclosed", "\x01\x02"}) {
    LoadedBook book(BookText("<p><style name=\"" + Base64Encode(bytes) +
                                 "\"/><style name=\"notes\"><strong> [</strong><strong>]</strong></style></p>",
                             kNotes));
    EXPECT_THROW(book.Remove(2), XmlParseError) << bytes;
  }
}

}  // namespace
}  // namespace inkweave::notes
