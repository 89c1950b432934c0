// Reading authors, title and series from "title-info", and the /F name that
// comes of them.
#include "book/title_info.h"

#include <gtest/gtest.h>

#include <string>

#include "book/naming.h"
#include "xml/document.h"

namespace inkweave {
namespace {

// Feeds fragments of title-info through ReadTitleInfo and checks the facts it collects and the
// file name made from them. ReadFacts wraps a fragment in a namespaced title-info element, which
// is the root of its document, and starts with empty facts each time. The facts outlive the parsed
// document, so they have to hold their own texts. The first test follows the facts through the
// naming functions to a path; the second looks at the raw facts.
BookFacts ReadFacts(const std::string& titleInfoContent) {
  xml::Document doc;
  doc.LoadFromBytes("<title-info xmlns='http://www.gribuser.ru/xml/fictionbook/2.0'>" + titleInfoContent +
                    "</title-info>");
  BookFacts facts;
  ReadTitleInfo(doc.Root(), facts);
  return facts;
}

// Takes ready markup, so a case can leave out parts, leave one empty or nest elements in it.
std::string Author(const std::string& names) { return "<author>" + names + "</author>"; }

// Authors that yield no name are skipped and counting stops at three, so a fourth changes nothing.
// Three authors shorten to the first one plus "и др", with a full stop in the file name but not in
// the folder name.
TEST(TitleInfo, AuthorsTitleAndSeriesMakeTheName) {
  struct Case {
    const char* What;
    std::string Content;
    const char* Name;  // the /F name with the suffix ".UnNotes", levels as folders
  };
  // For series, the first sequence with a name ends the search, while a number seen before it is
  // kept: number 5 without a name, then "S" without a number, gives "(S # 5)". For titles it is
  // the other way round, and the last usable one wins.
  const Case cases[] = {
      {"nothing at all", "", "u/unknown/unknown - .UnNotes.fb2"},
      {"one full name",
       Author("<first-name>Иван</first-name><middle-name>Петрович</middle-name><last-name>Иванов</last-name>") +
           "<book-title>Книга</book-title><sequence name='Мир' number='2'/>",
       "И/Иванов Иван Петрович/Иванов Иван Петрович - (Мир # 2) Книга.UnNotes.fb2"},
      {"two authors",
       Author("<last-name>A</last-name>") + Author("<last-name>B</last-name>") + "<book-title>T</book-title>",
       "A/A,B/A,B - T.UnNotes.fb2"},
      {"three authors",
       Author("<last-name>A</last-name>") + Author("<last-name>B</last-name>") + Author("<last-name>C</last-name>") +
           "<book-title>T</book-title>",
       "A/A и др/A и др. - T.UnNotes.fb2"},
      {"four authors: only three counted",
       Author("<last-name>A</last-name>") + Author("<last-name>B</last-name>") + Author("<last-name>C</last-name>") +
           Author("<last-name>D</last-name>") + "<book-title>T</book-title>",
       "A/A и др/A и др. - T.UnNotes.fb2"},
      {"nickname only", Author("<nickname>  nick </nickname>") + "<book-title>T</book-title>",
       "n/nick/nick - T.UnNotes.fb2"},
      {"nickname beside a name is not used",
       Author("<last-name>L</last-name><nickname>nick</nickname>") + "<book-title>T</book-title>",
       "L/L/L - T.UnNotes.fb2"},
      {"first name only, trimmed", Author("<first-name>  Иван  </first-name>") + "<book-title>T</book-title>",
       "И/Иван/Иван - T.UnNotes.fb2"},
      {"middle name only", Author("<middle-name>M</middle-name>") + "<book-title>T</book-title>",
       "M/M/M - T.UnNotes.fb2"},
      {"empty last name: not counted, the next author is the first",
       Author("<last-name></last-name>") + Author("<last-name>B</last-name>") + "<book-title>T</book-title>",
       "B/B/B - T.UnNotes.fb2"},
      {"a name part that is not a text element is left out",
       Author("<last-name>L<b>x</b></last-name><first-name>F</first-name>") + "<book-title>T</book-title>",
       "F/F/F - T.UnNotes.fb2"},
      {"first sequence without name, second named",
       "<book-title>T</book-title><sequence number='5'/><sequence name='S' number='7'/><sequence name='U' number='9'/>",
       "u/unknown/unknown - (S # 7) T.UnNotes.fb2"},
      {"named sequence without number keeps the earlier number",
       "<book-title>T</book-title><sequence number='5'/><sequence name='S'/>",
       "u/unknown/unknown - (S # 5) T.UnNotes.fb2"},
      {"sequence with name only", "<book-title>T</book-title><sequence name='S'/>",
       "u/unknown/unknown - (S) T.UnNotes.fb2"},
      {"a number without a name is not used", "<book-title>T</book-title><sequence number='3'/>",
       "u/unknown/unknown - T.UnNotes.fb2"},
      {"title with surrounding spaces, no series", "<book-title>  T  </book-title>",
       "u/unknown/unknown - T.UnNotes.fb2"},
      {"title with surrounding spaces and a series", "<book-title>  T  </book-title><sequence name='S'/>",
       "u/unknown/unknown - (S) T.UnNotes.fb2"},
      {"a later title replaces an earlier one", "<book-title>One</book-title><book-title>Two</book-title>",
       "u/unknown/unknown - Two.UnNotes.fb2"},
      {"a title that is not a text element is ignored", "<book-title>One</book-title><book-title>a<b/></book-title>",
       "u/unknown/unknown - One.UnNotes.fb2"},
      {"title with characters files cannot hold", "<book-title>What? A: b/c \"q\" x\\y</book-title>",
       "u/unknown/unknown - What_ A_ b_c 'q' x/y.UnNotes.fb2"},
      {"prefixed names are other names", "<f:book-title xmlns:f='urn:f'>T</f:book-title><book-title>U</book-title>",
       "u/unknown/unknown - U.UnNotes.fb2"},
  };
  for (const Case& c : cases) {
    BookFacts facts = ReadFacts(c.Content);
    // Sanitising comes before the levels become folders. A slash in a title turns into an
    // underscore, so "b/c" gives "b_c", while a backslash passes as a level separator and "x\y"
    // ends up as "x/y". In the other order the folder separators would be replaced too.
    EXPECT_EQ(LevelsToPath(SanitizeFileName(MetaOutputName(facts, ".UnNotes"))), c.Name) << c.What;
  }
}

// Trimming is uneven at this stage: a first name alone is trimmed, but title and series keep their
// spaces, which go only when the name is built.
TEST(TitleInfo, FactsHoldTheTextsAsWritten) {
  BookFacts facts = ReadFacts(Author("<last-name> L </last-name>") + Author("<first-name> F </first-name>") +
                              "<book-title> T </book-title><sequence name=' S ' number=' 1 '/>");
  // Stops the test if an author was not counted, since the entries below would then mean nothing.
  ASSERT_EQ(facts.AuthorCount, 2);
  EXPECT_EQ(facts.Authors[0], " L ");  // a last name alone stays untrimmed
  EXPECT_EQ(facts.Authors[1], "F");
  EXPECT_EQ(facts.BookTitle, " T ");
  EXPECT_EQ(facts.SeriesName, " S ");
  // The series number is kept as text, spaces included, and not converted to a number.
  EXPECT_EQ(facts.SeriesNumber, " 1 ");
}

}  // namespace
}  // namespace inkweave
