// The shape of an embedded note in each mode, the lead-in, and the note body.
#include "notes/markup.h"

#include <gtest/gtest.h>

#include "notes/base64.h"
#include "notes_fixture.h"

namespace inkweave::notes {
namespace {

using test::BookText;
using test::Describe;
using test::DescribeChildren;
using test::LoadedBook;

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(NoteMarkup, WorkedExamplesInEveryMode) {
  const std::string book =
      BookText("<section><p>Text<a l:href=\"#note1\">[1]</a>more</p></section>",
               "<section id=\"note1\"><title><p>1</p></title><p>One</p><empty-line/><p>Two</p></section>");
  const struct {
    int Mode;
    bool Italic;
    const char* Children;  // HOLDER stands for the reference holder
  } cases[] = {
      {1, false,
       R"("Text" a[l:href=#note1]("[1]") style[name=notes](strong(" [") "One" style[name=notesbody] " " "Two" strong("]")) "more")"},
      {1, true,
       R"("Text" a[l:href=#note1]("[1]") style[name=notes](strong(" [") emphasis("One" style[name=notesbody] " " "Two") strong("]")) "more")"},
      {2, false,
       R"("Text" HOLDER style[name=notes](strong(" [1, ") "One" style[name=notesbody] " " "Two" strong("]")) "more")"},
      {2, true,
       R"("Text" HOLDER style[name=notes](strong(" [1, ") emphasis("One" style[name=notesbody] " " "Two") strong("]")) "more")"},
      {3, false,
       R"("Text" HOLDER style[name=notes](strong(" [") "One" style[name=notesbody] " " "Two" strong("]")) "more")"},
      {3, true,
       R"("Text" HOLDER style[name=notes](strong(" [") emphasis("One" style[name=notesbody] " " "Two") strong("]")) "more")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.Mode << (c.Italic ? " italic" : ""));
    LoadedBook loaded(book);
    xml::Node paragraph = loaded.Main("section").FirstChild();
    const std::string storedReference = Base64Encode(paragraph.FirstChild().NextSibling().Markup());
    loaded.Embed(c.Mode, c.Italic);
    EXPECT_EQ(DescribeChildren(paragraph), ReplaceAll(c.Children, "HOLDER", "style[name=" + storedReference + "]"));
    // The note itself is read, never changed.
    EXPECT_EQ(DescribeChildren(loaded.Notes), R"(section[id=note1](title(p("1")) p("One") empty-line p("Two")))");
  }
}

TEST(NoteMarkup, StoredReferenceIsTheReferenceAloneInUtf8) {
  LoadedBook book(BookText("<p>a<a l:href=\"#n\" type=\"note\">[сноска]</a></p>", "<section id=\"n\"/>"));
  xml::Node reference = book.Main("p").LastChild();
  std::string stored = StoreReference(reference);
  EXPECT_EQ(stored, Base64Encode(reference.Markup()));
  std::string bytes = Base64Decode(stored);
  EXPECT_NE(bytes.find("[сноска]"), std::string::npos);
  EXPECT_EQ(bytes.find("<?xml"), std::string::npos);
  // It parses alone: the prefix it uses is declared in it.
  xml::Document alone;
  LoadStoredReference(alone, bytes);
  EXPECT_EQ(alone.Root().AttributeValue("l:href"), "#n");
  EXPECT_EQ(alone.Root().FirstChild().Value(), "[сноска]");
}

TEST(NoteMarkup, LeadInIsTheVisibleTextWithoutBrackets) {
  const struct {
    const char* Reference;  // the content of the reference element
    const char* LeadIn;
  } cases[] = {
      {"[12]", "12, "},
      {"12", "12, "},
      {"", ""},
      {"[]", ""},
      {"[ ]", ""},
      {"   ", ""},
      {" \t[ 7 ]\n", "7, "},
      {"[1", "[1, "},
      {"1]", "1], "},
      {"[[2]]", "[2], "},
      {"[сноска 1]", "сноска 1, "},
      {"<sup>3</sup>", "3, "},
      {"<sup>[3]</sup>", "3, "},
      {"[<sup>3</sup>]", "3, "},  // text beside the element does not count
      {"see <sup>3</sup> and <sub>4</sub>", "3 4, "},
      {"<sup><strong>5</strong></sup>", ""},  // a child holding an element, not a text
      {"<sup>5</sup><empty-line/>", "5, "},
      {"<image l:href=\"#pic\"/>", ""},
  };
  for (const auto& c : cases) {
    LoadedBook book(BookText(std::string("<p><a>") + c.Reference + "</a></p>", "<section id=\"n\"/>"));
    EXPECT_EQ(LeadIn(book.Main("p").FirstChild()), c.LeadIn) << c.Reference;
  }
}

TEST(NoteMarkup, NoteBodyCopiesContentAndStandsInForChildlessNodes) {
  const struct {
    const char* Note;  // the content of the note section
    bool Italic;
    const char* Marker;
  } cases[] = {
      {"<title><p>1</p></title>", false, R"(style[name=notes](strong(" [") strong("]")))"},
      {"<title><p>1</p></title>", true, R"(style[name=notes](strong(" [") emphasis strong("]")))"},
      {"", false, R"(style[name=notes](strong(" [") strong("]")))"},
      // A note of one paragraph is its content, nothing added; inline
      // elements are copied whole.
      {"<title><p>1</p></title><p>Only <strong>one</strong></p>", false,
       R"(style[name=notes](strong(" [") "Only " strong("one") strong("]")))"},
      // Blocks give their content, not themselves, parted at every level by
      // one blank, or by " / " between two verse lines; nothing before the
      // first content or after the last.
      {"<p>A <emphasis>b</emphasis></p><p>C</p>", false,
       R"(style[name=notes](strong(" [") "A " emphasis("b") " " "C" strong("]")))"},
      {"<p>Песня:</p><poem><stanza><v>Белеет парус</v><v>В тумане</v></stanza>"
       "<text-author>Лермонтов</text-author></poem>",
       false,
       R"(style[name=notes](strong(" [") "Песня:" " " "Белеет парус" " / " "В тумане" " " "Лермонтов" strong("]")))"},
      // Lines of a stanza are parted by " / ", the stanzas by a blank.
      {"<poem><stanza><v>V1</v><v>V2</v></stanza><stanza><v>V3</v><v>V4</v></stanza></poem>", false,
       R"(style[name=notes](strong(" [") "V1" " / " "V2" " " "V3" " / " "V4" strong("]")))"},
      {"<poem><title><p>T</p></title><epigraph><p>E</p><text-author>EA</text-author></epigraph>"
       "<stanza><v>a</v><v>b <emphasis>c</emphasis></v></stanza><stanza><v>d</v></stanza><date>1830</date></poem>",
       true,
       R"(style[name=notes](strong(" [") emphasis("T" " " "E" " " "EA" " " "a" " / " "b " emphasis("c") " " )"
       R"("d" " " "1830") strong("]")))"},
      {"<cite><p>A <strong>b</strong></p><p>C</p><text-author>D</text-author></cite><p>After</p>", false,
       R"(style[name=notes](strong(" [") "A " strong("b") " " "C" " " "D" " " "After" strong("]")))"},
      {"<epigraph><p>E</p><poem><stanza><v>x</v></stanza></poem><cite><p>c</p></cite>"
       "<text-author>A</text-author></epigraph>",
       false, R"(style[name=notes](strong(" [") "E" " " "x" " " "c" " " "A" strong("]")))"},
      // A title is left out at the top level only; a nested section keeps
      // its own. An image is no block and is copied whole: it stands
      // between the paragraphs around it, which then need no blank.
      {"<p>A</p><title><p>T</p></title><p>B</p>", false, R"(style[name=notes](strong(" [") "A" " " "B" strong("]")))"},
      {"<section><title><p>T</p></title><epigraph><p>E</p></epigraph><annotation><p>N</p></annotation>"
       "<p>In</p><image l:href=\"#pic\"/><p>Out</p><subtitle>S</subtitle><section><p>Deep</p></section></section>",
       false,
       R"(style[name=notes](strong(" [") "T" " " "E" " " "N" " " "In" image[l:href=#pic] "Out" " " "S" " " )"
       R"("Deep" strong("]")))"},
      {"<table><tr><th>H</th><th>I</th></tr><tr><td>1</td><td><sup>2</sup></td></tr></table>", false,
       R"(style[name=notes](strong(" [") "H" " " "I" " " "1" " " sup("2") strong("]")))"},
      // An empty-line gives its stand-in where it stands and the blank goes
      // before the next content: one blank, at the top level as in a cite.
      {"<p>A</p><empty-line/><p>B</p>", false,
       R"(style[name=notes](strong(" [") "A" style[name=notesbody] " " "B" strong("]")))"},
      {"<cite><p>A</p><empty-line/><p>B</p></cite>", false,
       R"(style[name=notes](strong(" [") "A" style[name=notesbody] " " "B" strong("]")))"},
      // An empty paragraph: a stand-in at the top level, nothing below it;
      // either way one blank.
      {"<p>A</p><p/><p>B</p>", false,
       R"(style[name=notes](strong(" [") "A" style[name=notesbody] " " "B" strong("]")))"},
      {"<cite><p>A</p><p/><p>B</p></cite>", false, R"(style[name=notes](strong(" [") "A" " " "B" strong("]")))"},
      // Empty blocks give nothing, and a block that holds only empty ones
      // neither; empty-lines at either end add no blank.
      {"<cite><p>A</p><empty-line/><p/><p>B</p><text-author/></cite>", false,
       R"(style[name=notes](strong(" [") "A" style[name=notesbody] " " "B" strong("]")))"},
      {"<poem><stanza><v/><v>x</v></stanza></poem>", false, R"(style[name=notes](strong(" [") "x" strong("]")))"},
      {"<p>A</p><poem><stanza><v/></stanza></poem><p>B</p>", false,
       R"(style[name=notes](strong(" [") "A" " " "B" strong("]")))"},
      {"<cite><empty-line/><p>A</p><empty-line/></cite>", false,
       R"(style[name=notes](strong(" [") style[name=notesbody] "A" style[name=notesbody] strong("]")))"},
      // Text between two blocks parts them itself; a comment shows nothing
      // and does not.
      {"<cite><p>A</p>loose<p>B</p><!--c--><p>C</p></cite>", false,
       R"(style[name=notes](strong(" [") "A" "loose" "B" <!--c--> " " "C" strong("]")))"},
      // A reference in a verse of the note is embedded once, as anywhere.
      {"<poem><stanza><v>a<a l:href=\"#n\">*</a></v></stanza></poem>", false,
       R"(style[name=notes](strong(" [") "a" a[l:href=#n]("*") )"
       R"(style[name=notes](strong(" [") "a" a[l:href=#n]("*") strong("]")) strong("]")))"},
      // Blocks are known by their local name, whatever their prefix.
      {"<f:cite xmlns:f=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><f:p>A</f:p><f:p>B</f:p></f:cite>", false,
       R"(style[name=notes](strong(" [") "A" " " "B" strong("]")))"},
      // Childless children of the section: an element gives an empty style,
      // a text or a comment its own text, each where it stands and without
      // a blank of its own.
      {"<p>A</p>loose<!--remark--><empty-line/><p/>", false,
       R"(style[name=notes](strong(" [") "A" style[name=notesbody]("loose") style[name=notesbody]("remark") )"
       R"(style[name=notesbody] style[name=notesbody] strong("]")))"},
      {"<p>A</p>loose<p>B</p>", false,
       R"(style[name=notes](strong(" [") "A" style[name=notesbody]("loose") " " "B" strong("]")))"},
  };
  for (const auto& c : cases) {
    LoadedBook book(
        BookText("<p><a l:href=\"#n\">1</a></p>", std::string("<section id=\"n\">") + c.Note + "</section>"));
    book.Embed(1, c.Italic);
    EXPECT_EQ(Describe(book.Main("p").LastChild()), c.Marker) << c.Note;
  }
}

TEST(NoteMarkup, RecognisesMarkersAndHoldersExactly) {
  LoadedBook book(BookText(
      "<p><style name=\"notes\"/><style name=\"Notes\"/><style/><strong name=\"notes\"/>"
      "<l:style name=\"notes\"/><style name=\"Zm9v\"/><style name=\"\"/><style name=\"notes\" l:name=\"x\"/></p>",
      ""));
  std::vector<bool> markers;
  std::vector<bool> holders;
  std::vector<std::string> stored;
  for (xml::Node child = book.Main("p").FirstChild(); child; child = child.NextSibling()) {
    markers.push_back(IsNoteMarker(child));
    std::string reference;
    holders.push_back(ReadReferenceHolder(child, reference));
    stored.push_back(reference);
  }
  EXPECT_EQ(markers, (std::vector<bool>{true, false, false, false, false, false, false, true}));
  EXPECT_EQ(holders, (std::vector<bool>{true, true, false, false, false, true, true, true}));
  EXPECT_EQ(stored[5], "foo");
  EXPECT_EQ(stored[6], "");
}

}  // namespace
}  // namespace inkweave::notes
