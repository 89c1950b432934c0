// The book pipeline on small books in a temporary folder: bodies, mode marks
// and the decision what is removed and embedded, the new mark, the output
// name, and the failure line.
#include "book/pipeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "book/commit.h"
#include "book/mode_mark.h"
#include "core/console.h"
#include "core/options.h"
#include "core/report.h"
#include "one_run_fixture.h"
#include "support/test_support.h"
#include "xml/document.h"

namespace inkweave {
namespace {

using test::ListTree;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Runs ProcessBook over small books assembled from string pieces, each written to a temporary
// folder, and compares what is left on disk, on the captured console and in the report with what
// is expected. The table tests go through RunRows, which reads the result back with Summarise; the
// others set up their own Committer and check names, namespaces or failures directly. One
// Committer and one BookWork serve several books in a row, because the state they share must not
// leak from one book to the next. Options are changed between calls, after the Committer has been
// built on them.
constexpr char kFictionBook[] = "http://www.gribuser.ru/xml/fictionbook/2.0";
// Declares the l prefix as well as the default namespace; kMain uses l:href, so a root without
// that prefix would leave the reference in an undeclared namespace.
const std::string kRoot =
    "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">";
// Leaves out only the default namespace. The namespace test expects new elements to land in the
// FictionBook namespace even then.
const std::string kRootWithoutXmlns = "<FictionBook xmlns:l=\"http://www.w3.org/1999/xlink\">";

// A main body with one reference to n1, followed by a note marker that a
// mode 1 run left there: a removal in mode 1 takes it out, modes 0 and 7 do not.
const std::string kMain =
    "<body><section><p>Text<a l:href=\"#n1\" type=\"note\">[1]</a>"
    "<style name=\"notes\"><strong> [</strong>OLD<strong>]</strong></style>more</p></section></body>";

// The pieces are joined without escaping or checking, so the caller decides whether the book has a
// description, bodies or a mark, and in which order.
std::string Book(const std::string& inside, const std::string& root = kRoot) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root + inside + "</FictionBook>\n";
}
// The extra markup follows title-info, so marks passed in here sit at the end of the description.
std::string Description(const std::string& extra = "") {
  return "<description><title-info><book-title>T</book-title></title-info>" + extra + "</description>";
}
// The text goes in as raw XML, which lets a row pass a CDATA section or a child element as the
// content of a mark.
std::string Mark(const std::string& text) { return "<custom-info info-type=\"unnoted\">" + text + "</custom-info>"; }
// The default id n1 is what the reference in kMain points to. The title "1" is there to show that
// embedding takes the note text without its title: the rows expect "[NOTE]", not "[1NOTE]".
std::string NoteBody(const std::string& name, const std::string& text, const std::string& id = "n1") {
  return "<body name=\"" + name + "\"><section id=\"" + id + "\"><title><p>1</p></title><p>" + text +
         "</p></section></body>";
}
const std::string kNotes = NoteBody("notes", "NOTE");

// Walks the tree depth first, so the pieces come out in document order whatever elements wrap
// them. For kMain that gives "Text[1] [OLD]more", with the space before "[OLD]" coming from inside
// the first strong element.
void AppendText(xml::Node node, std::string& text) {
  for (xml::Node child = node.FirstChild(); child; child = child.NextSibling()) {
    if (child.Kind() == xml::NodeKind::Text || child.Kind() == xml::NodeKind::CData) {
      text += child.Value().value_or("");
    } else {
      AppendText(child, text);
    }
  }
}

// What a written book shows: the text of its first body, and the texts of
// the "unnoted" custom-info elements of each description ("-" for one
// without content), descriptions separated by "|".
struct Summary {
  std::string Text;
  std::string Marks;
  // Compares both fields, so one EXPECT_EQ covers the text and the marks together.
  bool operator==(const Summary&) const = default;
};
// GoogleTest prints a mismatching Summary through this operator; without it a failed row would
// show raw bytes.
std::ostream& operator<<(std::ostream& out, const Summary& s) {
  return out << "{text \"" << s.Text << "\", marks \"" << s.Marks << "\"}";
}

// Parses the written file again instead of comparing bytes, so the rows do not depend on how the
// writer lays out its XML. Only direct children of the root are looked at.
Summary Summarise(const std::string& path) {
  xml::Document doc;
  doc.LoadFromFile(path);
  Summary summary;
  bool firstDescription = true;
  bool sawBody = false;
  for (xml::Node child = doc.Root().FirstChild(); child; child = child.NextSibling()) {
    // Later bodies hold the notes themselves; taking them in would make a note text appear even
    // where nothing was embedded.
    if (child.HasName("body") && !sawBody) {
      sawBody = true;
      AppendText(child, summary.Text);
    }
    if (!child.HasName("description")) continue;
    // The separator is added before a description is read, so one without marks still shows: a
    // mark 1 in the first of two descriptions gives "1|".
    if (!firstDescription) summary.Marks += "|";
    firstDescription = false;
    bool firstMark = true;
    for (xml::Node item = child.FirstChild(); item; item = item.NextSibling()) {
      // The comparison is exact, so "Unnoted" is passed over here and does not show up in the
      // expected marks.
      if (!item.HasName("custom-info") || item.AttributeValue("info-type") != "unnoted") continue;
      if (!firstMark) summary.Marks += ",";
      firstMark = false;
      // A "?" stands for content that is not plain text, such as CDATA or "1<b/>". The value is
      // dereferenced only after IsTextElement has said there is one.
      summary.Marks += !item.HasChildNodes() ? "-" : item.IsTextElement() ? *item.Value() : "?";
    }
  }
  return summary;
}

// Takes its list by value so it can sort in place. A row whose output is Book.fb2 passes that name
// twice, and the two must collapse into one to match the folder listing.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  // std::unique removes only neighbouring duplicates, so the sort has to come first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

struct Row {
  const char* What;
  std::string Book;
  bool RestoreOnly;
  int Mode;
  const char* Output;  // the file written beside Book.fb2
  Summary Written;
};

// Every row runs in the same BookWork, as the books of one run do, so a row
// also shows that nothing of the book before it carries over.
void RunRows(const std::vector<Row>& rows) {
  Console console = Console::Capturing();
  Options options;
  Report report;
  OutputLedger outputs;
  // The loop changes options after this point and expects the change to take effect, so the
  // committer has to work on this very object and not on a copy.
  Committer committer{options, report, console, outputs};
  BookWork work;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    // A new folder for each row keeps the listing below exact: whatever is in it came from this
    // row.
    TempFolder dir;
    WriteFile(dir / "Book.fb2", row.Book);
    options.RestoreOnly = row.RestoreOnly;
    options.NoteMode = row.Mode;
    // The counter runs on over the rows, so each row checks the step from its own starting value.
    const int done = report.BooksDone;
    ProcessBook(committer, work, SourceOnDisk(dir / "Book.fb2"));
    // The captured text accumulates and is not reset between rows, so one line printed by an early
    // row makes the later rows fail here too. Look at the first failing row.
    EXPECT_EQ(console.Captured(), "");
    EXPECT_EQ(report.ExitStatus, kStatusOk);
    EXPECT_EQ(report.BooksDone, done + 1);
    // The whole folder is compared, so a leftover temporary file or an extra output fails the row
    // as well.
    EXPECT_EQ(ListTree(dir.Path()), Sorted({"Book.fb2", row.Output}));
    // When the output has another name, the source must be byte for byte what was written. When it
    // is Book.fb2 itself, the source may have been rewritten and only the summary is checked.
    if (std::string(row.Output) != "Book.fb2") {
      EXPECT_EQ(ReadFile(dir / "Book.fb2"), row.Book);
    }
    EXPECT_EQ(Summarise(dir / row.Output), row.Written);
  }
}

// Crosses the mark found in the book with the mode asked for. In the row with mark 1 and mode 3,
// the removal pass takes "[OLD]" out, then the note replaces the reference: "Text [NOTE]more",
// mark 3. With marks 0, 7 and -1 "[OLD]" stays, and the note is embedded beside it. When the mark
// equals the current mode, as with 2 and 2, the text is left as it is. Under /D the number in the
// mark counts and not the mode of the run, so mark 1 with mode 3 still loses "[OLD]".
TEST(ProcessBook, DecisionTable) {
  const std::string notes = kNotes;
  // The reference in the source reads "[1]" and the old marker "[OLD]", so the expected text tells
  // the three outcomes apart: "[NOTE]" was embedded, "[OLD]" was not removed, "[1]" was not
  // replaced.
  RunRows({
      // /D: the removal pass runs with the mark's number (0 without one); nothing is embedded; no new mark.
      {"/D, no mark", Book(Description() + kMain + notes), true, 1, "Book.fb2", {"Text[1] [OLD]more", ""}},
      {"/D, mark 1", Book(Description(Mark("1")) + kMain + notes), true, 1, "Book.fb2", {"Text[1]more", ""}},
      {"/D, mark of another mode",
       Book(Description(Mark("1")) + kMain + notes),
       true,
       3,
       "Book.fb2",
       {"Text[1]more", ""}},
      // Without /D.
      {"no mark", Book(Description() + kMain + notes), false, 1, "Book.UnNotes.fb2", {"Text[1] [NOTE] [OLD]more", "1"}},
      {"mark of the current mode",
       Book(Description(Mark("2")) + kMain + notes),
       false,
       2,
       "Book.UnNotes.fb2",
       {"Text[1] [OLD]more", "2"}},
      {"mark 1, mode 3",
       Book(Description(Mark("1")) + kMain + notes),
       false,
       3,
       "Book.UnNotes.fb2",
       {"Text [NOTE]more", "3"}},
      {"mark 0: removed, no removal pass",
       Book(Description(Mark("0")) + kMain + notes),
       false,
       1,
       "Book.UnNotes.fb2",
       {"Text[1] [NOTE] [OLD]more", "1"}},
      {"mark 7: removal pass changes nothing",
       Book(Description(Mark("7")) + kMain + notes),
       false,
       1,
       "Book.UnNotes.fb2",
       {"Text[1] [NOTE] [OLD]more", "1"}},
      {"mark -1",
       Book(Description(Mark("-1")) + kMain + notes),
       false,
       1,
       "Book.UnNotes.fb2",
       {"Text[1] [NOTE] [OLD]more", "1"}},
      {"empty mark is no mark and stays",
       Book(Description(Mark("")) + kMain + notes),
       false,
       1,
       "Book.UnNotes.fb2",
       {"Text[1] [NOTE] [OLD]more", "-,1"}},
      {"CDATA mark is no mark",
       Book(Description(Mark("<![CDATA[1]]>")) + kMain + notes),
       false,
       1,
       "Book.UnNotes.fb2",
       {"Text[1] [NOTE] [OLD]more", "?,1"}},
      {"mixed mark is no mark",
       Book(Description(Mark("1<b/>")) + kMain + notes),
       false,
       1,
       "Book.UnNotes.fb2",
       {"Text[1] [NOTE] [OLD]more", "?,1"}},
      {"info-type in other letter case is no mark",
       Book(Description("<custom-info info-type=\"Unnoted\">1</custom-info>") + kMain + notes),
       false,
       1,
       "Book.UnNotes.fb2",
       {"Text[1] [NOTE] [OLD]more", "1"}},
      {"/D, empty mark stays",
       Book(Description(Mark("")) + kMain + notes),
       true,
       1,
       "Book.fb2",
       {"Text[1] [OLD]more", "-"}},
  });
}

// Covers where marks are found and where the new one goes. With marks 1 and 2 in mode 1, the first
// decides, so nothing is embedded although the second names another mode, and the written
// description shows two marks that both read 1. A description after the bodies counts just as one
// before them, so the decision cannot be taken before the whole book has been seen.
TEST(ProcessBook, MarksAndDescriptions) {
  const std::string notes = kNotes;
  // The rows without a note body have nothing to embed, yet a marked book is still written: the
  // old mark goes, and outside /D a mark with the current mode takes its place. In the row with
  // mark 2, "[OLD]" stays because removal in mode 2 does not take out what mode 1 left.
  RunRows({
      {"two descriptions: both read, the new mark goes to the first",
       Book(Description() + Description(Mark("2")) + kMain + notes),
       false,
       1,
       "Book.UnNotes.fb2",
       {"Text[1] [NOTE] [OLD]more", "1|"}},
      {"two marks: the one nearest the start decides",
       Book(Description(Mark("1") + Mark("2")) + kMain + notes),
       false,
       1,
       "Book.UnNotes.fb2",
       {"Text[1] [OLD]more", "1,1"}},
      {"no description: embedded, no mark, no error",
       Book(kMain + notes),
       false,
       1,
       "Book.UnNotes.fb2",
       {"Text[1] [NOTE] [OLD]more", ""}},
      {"description after the bodies",
       Book(kMain + notes + Description()),
       false,
       1,
       "Book.UnNotes.fb2",
       {"Text[1] [NOTE] [OLD]more", "1"}},
      {"/D, marked, no note body: mark removed, no new mark",
       Book(Description(Mark("1")) + kMain),
       true,
       1,
       "Book.fb2",
       {"Text[1] [OLD]more", ""}},
      {"marked with another mode, no note body: a new mark",
       Book(Description(Mark("2")) + kMain),
       false,
       1,
       "Book.UnNotes.fb2",
       {"Text[1] [OLD]more", "1"}},
      {"marked with the current mode, no note body",
       Book(Description(Mark("1")) + kMain),
       false,
       1,
       "Book.UnNotes.fb2",
       {"Text[1] [OLD]more", "1"}},
  });
}

// Covers which bodies count as notes. The first body is the main one whatever its name; later ones
// count only if named exactly "notes" or "comments". All note bodies here use the id n1, so the
// text that appears shows which one won: "SECOND" of two notes bodies, but "NOTE" over "COMMENT"
// in either order.
TEST(ProcessBook, Bodies) {
  // Rows with Book.fb2 as output expect no second file and no mark, since nothing could be
  // embedded; Summarise then reads back the source name. In the row with a single notes body the
  // text is "1NOTE", because that body is the main one and its title is read along.
  RunRows({
      {"no body", Book(Description()), false, 1, "Book.fb2", {"", ""}},
      {"one body", Book(Description() + kMain), false, 1, "Book.fb2", {"Text[1] [OLD]more", ""}},
      {"a first body named notes is the main body", Book(Description() + kNotes), false, 1, "Book.fb2", {"1NOTE", ""}},
      {"a second body without name is ignored",
       Book(Description() + kMain + "<body><section id=\"n1\"><p>NOTE</p></section></body>"),
       false,
       1,
       "Book.fb2",
       {"Text[1] [OLD]more", ""}},
      {"a body named Notes is ignored",
       Book(Description() + kMain + NoteBody("Notes", "NOTE")),
       false,
       1,
       "Book.fb2",
       {"Text[1] [OLD]more", ""}},
      {"of two notes bodies the later counts",
       Book(Description() + kMain + NoteBody("notes", "FIRST") + NoteBody("notes", "SECOND")),
       false,
       1,
       "Book.UnNotes.fb2",
       {"Text[1] [SECOND] [OLD]more", "1"}},
      {"a comments body alone",
       Book(Description() + kMain + NoteBody("comments", "COMMENT")),
       false,
       1,
       "Book.UnNotes.fb2",
       {"Text[1] [COMMENT] [OLD]more", "1"}},
      {"notes then comments: notes indexed first, the first entry wins",
       Book(Description() + kMain + NoteBody("notes", "NOTE") + NoteBody("comments", "COMMENT")),
       false,
       1,
       "Book.UnNotes.fb2",
       {"Text[1] [NOTE] [OLD]more", "1"}},
      {"comments then notes: still notes first",
       Book(Description() + kMain + NoteBody("comments", "COMMENT") + NoteBody("notes", "NOTE")),
       false,
       1,
       "Book.UnNotes.fb2",
       {"Text[1] [NOTE] [OLD]more", "1"}},
      {"a note body without section ids indexes nothing",
       Book(Description() + kMain + "<body name=\"notes\"><section><p>NOTE</p></section></body>"),
       false,
       1,
       "Book.fb2",
       {"Text[1] [OLD]more", ""}},
      {"a main body without references",
       Book(Description() + "<body><p>plain</p></body>" + kNotes),
       false,
       1,
       "Book.fb2",
       {"plain", ""}},
  });
}

// An element created in the wrong namespace would look right in the text of the file but not be
// recognised as part of the book, so the URI is checked on the parsed result.
TEST(ProcessBook, NewElementsGoInTheBooksNamespace) {
  struct Case {
    std::string Root;
    const char* NamespaceUri;
  };
  // Three situations: the usual namespace, none declared, which falls back to the usual one, and a
  // foreign one, which is kept as it is.
  const Case cases[] = {
      {kRoot, kFictionBook},
      {kRootWithoutXmlns, kFictionBook},
      {"<FictionBook xmlns=\"urn:other\" xmlns:l=\"http://www.w3.org/1999/xlink\">", "urn:other"},
  };
  Console console = Console::Capturing();
  Options options;
  Report report;
  OutputLedger outputs;
  Committer committer{options, report, console, outputs};
  BookWork work;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Root);
    TempFolder dir;
    // No bodies are needed: mark 2 differs from the mode of the default options, and that alone
    // makes the book be written with a new mark.
    WriteFile(dir / "Book.fb2", Book(Description(Mark("2")), c.Root));
    ProcessBook(committer, work, SourceOnDisk(dir / "Book.fb2"));
    // An assertion that stops the test, since the file loaded below exists only if the book went
    // through.
    ASSERT_EQ(console.Captured(), "");
    // The facts of the last book stay readable in the BookWork after ProcessBook returns.
    EXPECT_EQ(work.Facts.BookNamespace, c.NamespaceUri);
    xml::Document written;
    written.LoadFromFile(dir / "Book.UnNotes.fb2");
    // With no output elements in the description, the new mark is its last child.
    xml::Node mark = written.Root().FirstChildNamed("description").LastChild();
    ASSERT_TRUE(IsModeMark(mark));
    EXPECT_EQ(mark.NamespaceUri(), c.NamespaceUri);
    // The name carries no prefix, so the namespace has to come from the default one in scope.
    EXPECT_EQ(mark.QualifiedName(), "custom-info");
    EXPECT_EQ(*mark.Value(), "1");
  }
}

// A description's "output" elements must stay last for the book to stay
// valid, so the new mark goes before them.
TEST(ProcessBook, TheNewMarkGoesBeforeTheOutputElements) {
  Console console = Console::Capturing();
  Options options;
  Report report;
  OutputLedger outputs;
  Committer committer{options, report, console, outputs};
  BookWork work;
  TempFolder dir;
  // The other custom-info element makes sure the new mark is told apart by its info-type, and two
  // output elements show that the mark goes before the first of them, not merely before the last.
  WriteFile(dir / "Book.fb2", Book(Description("<custom-info info-type=\"other\">x</custom-info><output mode=\"free\"/>"
                                               "<output mode=\"paid\"/>") +
                                   kMain + kNotes));
  ProcessBook(committer, work, SourceOnDisk(dir / "Book.fb2"));
  ASSERT_EQ(console.Captured(), "");
  xml::Document written;
  written.LoadFromFile(dir / "Book.UnNotes.fb2");
  std::vector<std::string> names;
  for (xml::Node item = written.Root().FirstChildNamed("description").FirstChild(); item; item = item.NextSibling()) {
    // The unrelated element and the mark share the name custom-info, so the mark gets a label of
    // its own in the list.
    names.push_back(IsModeMark(item) ? "mark" : item.QualifiedName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"title-info", "custom-info", "mark", "output", "output"}));
}

// Each failing book must produce one report on the console, set the failure status, leave its
// folder as it was and not stop the run.
TEST(ProcessBook, FailuresAreOneReportAndStatusSix) {
  Console console = Console::Capturing();
  Options options;
  Report report;
  OutputLedger outputs;
  Committer committer{options, report, console, outputs};
  BookWork work;
  struct Case {
    const char* What;
    std::string File;    // written as Book.fb2 unless empty
    const char* Report;  // what follows the path
    bool Whole;          // the report is all of it, else its start
  };
  // The cut at 120 bytes falls inside the root start tag: the XML declaration with its line break
  // takes 39 bytes and the tag ends at 142. The number 4294967297 is 2^32 + 1; cut down to 32 bits
  // it would pass for mark 1, so it has to be refused.
  const Case cases[] = {
      {"a missing file", "", " error EInOutError: ", false},
      {"not XML", "this is not a book", " error EDOMParseError: ", false},
      {"a truncated book", Book(Description() + kMain + kNotes).substr(0, 120), " error EDOMParseError: ", false},
      {"a mark that is a word", Book(Description(Mark("one")) + kMain + kNotes),
       " error EConvertError: 'one' is not a valid integer value\n", true},
      {"a mark with a space", Book(Description(Mark(" 1")) + kMain + kNotes),
       " error EConvertError: ' 1' is not a valid integer value\n", true},
      {"a mark beyond 32 bits", Book(Description(Mark("4294967297")) + kMain + kNotes),
       " error EConvertError: '4294967297' is not a valid integer value\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TempFolder folder;
    const std::string path = folder / "Book.fb2";
    // The case without content leaves the path without a file, which is the missing file it tests.
    if (!c.File.empty()) WriteFile(path, c.File);
    // Reset for each case, so that each one proves it sets the failure status itself.
    report.ExitStatus = kStatusOk;
    // Earlier reports stay in the captured text, so the position is kept and only what this book
    // adds is compared.
    const std::size_t before = console.Captured().size();
    ProcessBook(committer, work, SourceOnDisk(path));
    const std::string line = console.Captured().substr(before);
    // The messages for bad marks are fixed and compared whole. For the other failures only the
    // path and the error class are fixed; the wording after them is left open.
    if (c.Whole) {
      EXPECT_EQ(line, path + c.Report);
    } else {
      // Searching backwards from position 0 can match only at the start, so this is a test for a
      // prefix.
      EXPECT_EQ(line.rfind(path + c.Report, 0), 0u) << line;
      EXPECT_EQ(line.back(), '\n');
    }
    EXPECT_EQ(report.ExitStatus, kStatusBookFailed);
    // The counter is not reset in the loop, so it staying at 0 shows that no failed book was
    // counted.
    EXPECT_EQ(report.BooksDone, 0);
    if (c.File.empty()) {
      // A missing book must not leave an empty output or a temporary file behind.
      EXPECT_EQ(ListTree(folder.Path()), std::vector<std::string>{});
    } else {
      EXPECT_EQ(ListTree(folder.Path()), std::vector<std::string>{"Book.fb2"});
      EXPECT_EQ(ReadFile(path), c.File);
    }
  }
  // The next book goes through as if nothing had happened.
  TempFolder folder;
  // Uses the same BookWork that the failed books went through, so leftovers such as the last bad
  // mark would show up in this result.
  WriteFile(folder / "Book.fb2", Book(Description() + kMain + kNotes));
  const std::size_t before = console.Captured().size();
  ProcessBook(committer, work, SourceOnDisk(folder / "Book.fb2"));
  EXPECT_EQ(console.Captured().substr(before), "");
  EXPECT_EQ(report.BooksDone, 1);
  EXPECT_EQ(Summarise(folder / "Book.UnNotes.fb2"), (Summary{"Text[1] [NOTE] [OLD]more", "1"}));
}

TEST(ProcessBook, FailureLineShowsThePathAsTheNamingLeftIt) {
  // /D names Book.UnNotes.fb2 back to Book.fb2; a folder of that name makes the write fail.
  Console console = Console::Capturing();
  Options options;
  Report report;
  OutputLedger outputs;
  Committer committer{options, report, console, outputs};
  // Set after the committer was built, which works because it refers to this same object.
  options.RestoreOnly = true;
  BookWork work;
  TempFolder dir;
  const std::string book = Book(Description(Mark("1")) + kMain + kNotes);
  WriteFile(dir / "Book.UnNotes.fb2", book);
  // A folder cannot be replaced by a regular file, so the failure comes at the write, after the
  // output name has been settled.
  test::MakeFolders(dir / "Book.fb2");
  ProcessBook(committer, work, SourceOnDisk(dir / "Book.UnNotes.fb2"));
  // The source is Book.UnNotes.fb2, but the line has to begin with Book.fb2, the path the book was
  // about to be written to.
  EXPECT_EQ(console.Captured().rfind(dir / "Book.fb2 error EInOutError: ", 0), 0u) << console.Captured();
  EXPECT_EQ(report.ExitStatus, kStatusBookFailed);
  EXPECT_EQ(report.BooksDone, 0);
  EXPECT_EQ(ReadFile(dir / "Book.UnNotes.fb2"), book);
  // A trailing slash marks a folder in the listing, so this also shows that the blocking folder is
  // still there.
  EXPECT_EQ(ListTree(dir.Path()), (std::vector<std::string>{"Book.UnNotes.fb2", "Book.fb2/"}));
}

// Each block tries one naming situation with the same committer and BookWork. Blocks that change
// options put them back before the next one starts.
TEST(ProcessBook, OutputNamesAndFolders) {
  Console console = Console::Capturing();
  Options options;
  Report report;
  OutputLedger outputs;
  Committer committer{options, report, console, outputs};
  BookWork work;
  // Has notes and no mark, so in the default mode it gets notes embedded and is written out.
  const std::string changing = Book(Description() + kMain + kNotes);
  const std::string marked = Book(Description(Mark("1")) + kMain + kNotes);

  {  // A restored Book.UnNotes.fb2 gets its earlier name back; the source stays.
    TempFolder dir;
    WriteFile(dir / "Book.UnNotes.fb2", marked);
    // Must be switched off again right after the call, or the later blocks would restore books
    // instead of embedding notes.
    options.RestoreOnly = true;
    ProcessBook(committer, work, SourceOnDisk(dir / "Book.UnNotes.fb2"));
    options.RestoreOnly = false;
    EXPECT_EQ(ListTree(dir.Path()), (std::vector<std::string>{"Book.UnNotes.fb2", "Book.fb2"}));
    EXPECT_EQ(Summarise(dir / "Book.fb2"), (Summary{"Text[1]more", ""}));
  }
  {  // A changed Book.UnNotes.fb2 is written over itself; so is a book in a ".unnotes.fb2" folder.
    TempFolder dir;
    WriteFile(dir / "Book.UNNOTES.fb2", changing);
    // Here the suffix is in the name of the folder, not of the file, and the book is still written
    // over itself.
    WriteFile(dir / "x.UnNotes.fb2/Book.fb2", changing);
    // The upper-case suffix is recognised, so no second ".UnNotes" is appended and the name keeps
    // its letter case.
    ProcessBook(committer, work, SourceOnDisk(dir / "Book.UNNOTES.fb2"));
    ProcessBook(committer, work, SourceOnDisk(dir / "x.UnNotes.fb2/Book.fb2"));
    EXPECT_EQ(ListTree(dir.Path()),
              (std::vector<std::string>{"Book.UNNOTES.fb2", "x.UnNotes.fb2/", "x.UnNotes.fb2/Book.fb2"}));
    EXPECT_EQ(Summarise(dir / "Book.UNNOTES.fb2").Marks, "1");
    EXPECT_EQ(Summarise(dir / "x.UnNotes.fb2/Book.fb2").Marks, "1");
  }
  {  // Upper-case extension, a file named .fb2, characters files cannot hold.
    TempFolder dir;
    WriteFile(dir / "Book.FB2", changing);
    WriteFile(dir / ".fb2", changing);
    WriteFile(dir / "What?.fb2", changing);
    // The extension is dropped whatever its case, so Book.FB2 gives Book.UnNotes.fb2. The name
    // .fb2 counts as a whole name and gets the suffix after it. The question mark becomes an
    // underscore in the output only; the source keeps its name.
    for (const char* name : {"Book.FB2", ".fb2", "What?.fb2"}) ProcessBook(committer, work, SourceOnDisk(dir / name));
    EXPECT_EQ(ListTree(dir.Path()), (std::vector<std::string>{".fb2", ".fb2.UnNotes.fb2", "Book.FB2",
                                                              "Book.UnNotes.fb2", "What?.fb2", "What_.UnNotes.fb2"}));
  }
  {  // /F under an output folder: the folders are made; the source folder gets nothing.
    TempFolder src;
    TempFolder out;
    WriteFile(src / "Book.fb2",
              Book("<description><title-info><author><last-name>Иванов</last-name><first-name>Иван</first-name>"
                   "</author><book-title>Книга</book-title><sequence name=\"Мир\" number=\"2\"/></title-info>"
                   "</description>" +
                   kMain + kNotes));
    // The name is built from the description: a folder with the first letter of the author, a
    // folder with last and first name, then a file name with author, series, number and title,
    // followed by the suffix.
    options.NameByMeta = true;
    options.OutputDir = out.Path();
    ProcessBook(committer, work, SourceOnDisk(src / "Book.fb2"));
    options.NameByMeta = false;
    options.OutputDir.clear();
    EXPECT_EQ(ListTree(src.Path()), std::vector<std::string>{"Book.fb2"});
    EXPECT_EQ(
        ListTree(out.Path()),
        (std::vector<std::string>{"И/", "И/Иванов Иван/", "И/Иванов Иван/Иванов Иван - (Мир # 2) Книга.UnNotes.fb2"}));
  }
  {  // Books of an archive go beside the archive, under their stored folders, not into the work folder.
    TempFolder workFolder;
    TempFolder beside;
    WriteFile(workFolder / "Автор/Book.fb2", changing);
    // The archive itself is not created; its path is enough to tell where the outputs belong.
    const BookSource archive = SourceOnDisk(beside / "lib.zip");
    // The path of the book below the work folder is carried over to the folder of the archive,
    // which keeps the stored author folder in the output.
    ProcessBook(committer, work, SourceInArchive(archive, workFolder.Path(), workFolder / "Автор/Book.fb2"));
    EXPECT_EQ(ListTree(workFolder.Path()), (std::vector<std::string>{"Автор/", "Автор/Book.fb2"}));
    EXPECT_EQ(ListTree(beside.Path()), (std::vector<std::string>{"Автор/", "Автор/Book.UnNotes.fb2"}));
  }
  {  // A path without a folder writes to the current folder.
    TempFolder dir;
    WriteFile(dir / "Book.fb2", changing);
    // The current folder belongs to the whole process, so it is saved here and put back below;
    // otherwise later tests would run from the temporary folder.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    ProcessBook(committer, work, SourceOnDisk("Book.fb2"));
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(ListTree(dir.Path()), (std::vector<std::string>{"Book.UnNotes.fb2", "Book.fb2"}));
  }
  // One check at the end is enough for every block, because the captured text accumulates and
  // nothing here resets the status.
  EXPECT_EQ(console.Captured(), "");
  EXPECT_EQ(report.ExitStatus, kStatusOk);
}

// The file's identity and times, which a book that is not written keeps.
std::string Stamp(const std::string& path) {
  struct stat st;
  // Uses lstat so that a symbolic link is stamped itself and not the file it leads to.
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  // The inode changes when a file is replaced by a new one, the time when it is written in place,
  // so either way of rewriting a book with the same bytes is noticed.
  return std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// Books processed one after another by one run, as a walk hands them on.
using BooksOfOneRun = test::OneRunFixture;

TEST_F(BooksOfOneRun, ABookWithNothingToChangeIsNotWrittenOverItself) {
  const std::string plain = Book(Description() + kMain);  // one body: nothing to embed
  // Its mark equals the mode of the default options, so there is nothing to remove, embed or
  // renew.
  const std::string marked = Book(Description(Mark("1")) + kMain + kNotes);
  TempFolder dir;
  WriteFile(dir / "Book.fb2", plain);
  WriteFile(dir / "Done.UnNotes.fb2", marked);  // an earlier output in the current mode
  WriteFile(dir / "elsewhere/Target.fb2", plain);
  ASSERT_EQ(::symlink("elsewhere/Target.fb2", (dir / "Link.fb2").c_str()), 0);
  ::chmod((dir / "Book.fb2").c_str(), 0444);
  // Includes the target of the link, which is not processed itself, so a write that followed the
  // link would be noticed.
  const std::vector<std::string> names{"Book.fb2", "Done.UnNotes.fb2", "Link.fb2", "elsewhere/Target.fb2"};
  std::vector<std::string> before;
  // Taken after the permissions of Book.fb2 were changed, since the stamp includes the mode.
  for (const std::string& name : names) before.push_back(Stamp(dir / name));
  ::chmod(dir.Path().c_str(), 0555);  // a read-only folder is no reason to fail: nothing is written
  for (const char* name : {"Book.fb2", "Done.UnNotes.fb2", "Link.fb2"})
    ProcessBook(committer_, work_, SourceOnDisk(dir / name));
  ::chmod(dir.Path().c_str(), 0755);
  EXPECT_EQ(console_.Captured(), "");
  EXPECT_EQ(report_.ExitStatus, kStatusOk);
  // Books left unwritten still count as done.
  EXPECT_EQ(report_.BooksDone, 3);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(Stamp(dir / names[i]), before[i]) << names[i];
  EXPECT_EQ(ReadFile(dir / "Book.fb2"), plain);
  EXPECT_EQ(ReadFile(dir / "Done.UnNotes.fb2"), marked);
  EXPECT_EQ(ListTree(dir.Path()), (std::vector<std::string>{"Book.fb2", "Done.UnNotes.fb2", "Link.fb2", "elsewhere/",
                                                            "elsewhere/Target.fb2"}));
}

TEST_F(BooksOfOneRun, AnUnchangedBookFromAnArchiveIsWrittenOnlyIntoAnOutputFolder) {
  TempFolder lib;
  TempFolder unpacked;
  TempFolder out;
  WriteFile(unpacked / "Book.fb2", Book(Description() + kMain));
  // Sits under the very name the unchanged book would get beside the archive, so a needless write
  // would destroy it.
  WriteFile(lib / "Book.fb2", "an unrelated file beside the archive");
  const BookSource book = SourceInArchive(SourceOnDisk(lib / "lib.zip"), unpacked.Path(), unpacked / "Book.fb2");
  // Without an output folder nothing is written, yet the book counts towards the two expected
  // below.
  ProcessBook(committer_, work_, book);
  EXPECT_EQ(ReadFile(lib / "Book.fb2"), "an unrelated file beside the archive");
  EXPECT_EQ(ListTree(lib.Path()), std::vector<std::string>{"Book.fb2"});
  options_.OutputDir = out.Path();
  // Now the book has to arrive in the output folder even though it is unchanged; it keeps its
  // plain name without the suffix.
  ProcessBook(committer_, work_, book);
  EXPECT_EQ(ListTree(out.Path()), std::vector<std::string>{"Book.fb2"});
  EXPECT_EQ(report_.BooksDone, 2);
  EXPECT_EQ(console_.Captured(), "");
}

TEST_F(BooksOfOneRun, NoBookReplacesWhatAnotherBookOfTheRunWrote) {
  TempFolder dir;
  TempFolder out;
  // An empty title-info gives "unknown" as author and no title, so these books all get the same
  // name from their description.
  const std::string anonymous = "<description><title-info/></description>";
  for (const char* folder : {"a", "b", "c"}) {
    // The folder name serves as the note text, so the content of an output shows which source it
    // came from.
    WriteFile(dir / (std::string(folder) + "/Book.fb2"), Book(Description() + kMain + NoteBody("notes", folder)));
    WriteFile(dir / (std::string(folder) + "/Anon.fb2"), Book(anonymous + kMain + NoteBody("notes", folder)));
  }
  options_.OutputDir = out.Path();
  // Three books with the same name go to one folder: the first keeps the name, the others get "
  // (2)" and " (3)" before the suffix.
  for (const char* folder : {"a", "b", "c"})
    ProcessBook(committer_, work_, SourceOnDisk(dir / (std::string(folder) + "/Book.fb2")));
  // The zipped outputs end in .zip and are therefore different names, so their numbering starts
  // afresh next to the unzipped ones.
  options_.ZipOutput = true;
  for (const char* folder : {"a", "b"})
    ProcessBook(committer_, work_, SourceOnDisk(dir / (std::string(folder) + "/Book.fb2")));
  options_.ZipOutput = false;
  // The output folder stays set, so these names are made below it. The number follows the empty
  // title, which explains the two spaces in "unknown -  (2)".
  options_.NameByMeta = true;
  for (const char* folder : {"a", "b"})
    ProcessBook(committer_, work_, SourceOnDisk(dir / (std::string(folder) + "/Anon.fb2")));
  EXPECT_EQ(console_.Captured(), "");
  EXPECT_EQ(ListTree(out.Path()),
            (std::vector<std::string>{"Book (2).UnNotes.fb2", "Book (2).UnNotes.fb2.zip", "Book (3).UnNotes.fb2",
                                      "Book.UnNotes.fb2", "Book.UnNotes.fb2.zip", "u/", "u/unknown/",
                                      "u/unknown/unknown -  (2).UnNotes.fb2", "u/unknown/unknown - .UnNotes.fb2"}));
  EXPECT_EQ(Summarise(out / "Book.UnNotes.fb2").Text, "Text[1] [a] [OLD]more");
  EXPECT_EQ(Summarise(out / "Book (2).UnNotes.fb2").Text, "Text[1] [b] [OLD]more");
  EXPECT_EQ(Summarise(out / "Book (3).UnNotes.fb2").Text, "Text[1] [c] [OLD]more");
  EXPECT_EQ(Summarise(out / "u/unknown/unknown -  (2).UnNotes.fb2").Text, "Text[1] [b] [OLD]more");
}

TEST_F(BooksOfOneRun, ARerunOverBooksAndTheirEarlierOutputsAddsNoNumberedCopies) {
  TempFolder dir;
  // Without the old marker in kMain, so any note text in the outputs comes from the runs of this
  // test.
  const std::string main = "<body><section><p>Text<a l:href=\"#n1\" type=\"note\">[1]</a>more</p></section></body>";
  WriteFile(dir / "Book.fb2", Book(Description() + main + kNotes));
  // The first run writes Book.UnNotes.fb2; the reruns meet it before Book.fb2, as a walk does.
  ProcessBook(committer_, work_, SourceOnDisk(dir / "Book.fb2"));
  // Goes to another mode, repeats it, then goes back to the first. In each rerun both books aim at
  // Book.UnNotes.fb2, and this must not be taken for a clash that yields "Book (2).UnNotes.fb2".
  for (int mode : {3, 3, 1}) {
    SCOPED_TRACE(mode);
    BookWork rerun;
    OutputLedger rerunOutputs;  // a new run knows nothing of the outputs before it
    // A committer is tied to the ledger it was built with, so the new ledger needs a new one.
    Committer committer{options_, report_, console_, rerunOutputs};
    options_.NoteMode = mode;
    ProcessBook(committer, rerun, SourceOnDisk(dir / "Book.UnNotes.fb2"));
    ProcessBook(committer, rerun, SourceOnDisk(dir / "Book.fb2"));
    EXPECT_EQ(ListTree(dir.Path()), (std::vector<std::string>{"Book.UnNotes.fb2", "Book.fb2"}));
    // The mark has to follow the latest mode, which shows that the earlier output was renewed and
    // not just left in place.
    EXPECT_EQ(Summarise(dir / "Book.UnNotes.fb2").Marks, std::to_string(mode));
  }
  EXPECT_EQ(console_.Captured(), "");
}

TEST_F(BooksOfOneRun, ALinkAtTheOutputPathIsReplacedAndWhatItLedToIsLeftAlone) {
  TempFolder dir;
  WriteFile(dir / "lib/Book.fb2", Book(Description() + kMain + kNotes));
  WriteFile(dir / "outside/victim.txt", "victim");
  // The link target is relative to the lib folder, so writing through it would land in
  // outside/victim.txt.
  ASSERT_EQ(::symlink("../outside/victim.txt", (dir / "lib/Book.UnNotes.fb2").c_str()), 0);
  ProcessBook(committer_, work_, SourceOnDisk(dir / "lib/Book.fb2"));
  EXPECT_EQ(ReadFile(dir / "outside/victim.txt"), "victim");
  struct stat st;
  // A plain stat would follow the link and report a regular file even if the link were still
  // there.
  ASSERT_EQ(::lstat((dir / "lib/Book.UnNotes.fb2").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(Summarise(dir / "lib/Book.UnNotes.fb2").Marks, "1");
}

}  // namespace
}  // namespace inkweave
