// The note passes through the built binary: books embedded in each mode,
// with and without italics, stay valid FB2 when they were, whatever their
// notes hold, and come back whole with /D; a book redone in another mode
// equals one embedded in that mode at once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "book/blank_text.h"
#include "generated_books.h"
#include "support/test_support.h"
#include "xml/document.h"

namespace inkweave {
namespace {

using notes::test::CanonicalBook;
using notes::test::CanonicalMainBody;
using notes::test::CanonicalXml;
using notes::test::GenerateBook;
using test::TempFolder;

struct Variant {
  int Mode;
  bool Italic;
  std::string Switch() const { return "/" + std::to_string(Mode); }
  std::string Name() const { return "mode" + std::to_string(Mode) + (Italic ? "E" : ""); }
};

const Variant kVariants[] = {{1, false}, {1, true}, {2, false}, {2, true}, {3, false}, {3, true}};

// Runs the binary on input with the switches, writing into the new folder
// outDir; returns the path of the one book written there.
std::string RunInto(std::vector<std::string> switches, const std::string& input, const std::string& outDir) {
  test::MakeFolders(outDir);
  switches.push_back("/O" + outDir);
  switches.push_back(input);
  test::RunResult run = test::RunInkweave(switches);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out.find(" error "), std::string::npos) << run.Out;
  std::vector<std::string> written;
  for (const std::string& entry : test::ListTree(outDir)) {
    if (entry.size() > 4 && entry.substr(entry.size() - 4) == ".fb2") written.push_back(outDir + entry);
  }
  if (written.size() != 1) {
    ADD_FAILURE() << "expected one book in " << outDir << ", output:\n" << run.Out;
    return {};
  }
  return written.front();
}

// Embeds the notes of input in the variant's mode into a new folder of
// folder; returns the book written.
std::string Embed(const Variant& variant, const std::string& input, const TempFolder& folder) {
  std::vector<std::string> switches{variant.Switch()};
  if (variant.Italic) switches.push_back("/E");
  return RunInto(switches, input, folder / ("embedded-" + variant.Name() + "/"));
}

// A book that the program will embed notes in: it loads, and after its main
// body it has a body named "notes" or "comments".
bool HasNoteBody(const std::string& bytes) {
  xml::Document doc(KeepsBlankText);
  try {
    doc.LoadFromBytes(bytes);
  } catch (const std::exception&) {
    return false;
  }
  bool mainSeen = false;
  for (xml::Node child = doc.Root().FirstChild(); child; child = child.NextSibling()) {
    if (!child.HasName("body")) continue;
    if (mainSeen) {
      auto name = child.AttributeValue("name");
      if (name == "notes" || name == "comments") return true;
    }
    mainSeen = true;
  }
  return false;
}

bool HasSchema() { return test::SchemaPath("FictionBook.xsd").has_value(); }

bool ValidatesAgainstSchema(const std::string& path, std::string* messages = nullptr) {
  test::RunResult run =
      test::RunProgram({"xmllint", "--noout", "--schema", *test::SchemaPath("FictionBook.xsd"), path});
  if (messages != nullptr) *messages = run.Err;
  return run.ExitCode == 0;
}

void ExpectValid(const std::string& path) {
  std::string messages;
  EXPECT_TRUE(ValidatesAgainstSchema(path, &messages)) << messages;
}

// Embeds in every mode, with and without italics: when the book validated
// against the FB2 schema, each result does too. Restores each result with
// /D: its main body is the original one, and the whole book equals, in
// canonical form, the book as the program writes it when it has nothing to
// do. Then redoes each embedded book in the other modes and compares with
// the book embedded in that mode at once. Returns whether the book
// validated (false without the schema).
bool CheckRoundTrip(const std::string& name, const std::string& bytes) {
  TempFolder folder;
  const std::string input = folder / ("in/" + name);
  test::WriteFile(input, bytes);
  const bool valid = HasSchema() && ValidatesAgainstSchema(input);
  const std::string original = CanonicalMainBody(bytes);
  const std::string rewritten = RunInto({"/D"}, input, folder / "rewritten/");
  if (rewritten.empty()) return valid;
  const std::string unchanged = CanonicalXml(test::ReadFile(rewritten));

  std::string embedded[4];  // per mode, without italics
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.Name());
    const std::string output = Embed(variant, input, folder);
    if (output.empty()) return valid;
    if (!variant.Italic) embedded[variant.Mode] = output;
    if (valid) ExpectValid(output);
    const std::string restored = RunInto({"/D"}, output, folder / ("restored-" + variant.Name() + "/"));
    if (restored.empty()) return valid;
    const std::string restoredBytes = test::ReadFile(restored);
    EXPECT_EQ(CanonicalMainBody(restoredBytes), original);
    // Compared whole, but not shown: the main body is shown above.
    EXPECT_TRUE(CanonicalXml(restoredBytes) == unchanged)
        << "the restored book differs from the book written unchanged";
  }
  for (int first = 1; first <= 3; ++first) {
    for (int second = 1; second <= 3; ++second) {
      if (first == second) continue;
      SCOPED_TRACE(testing::Message() << "mode " << first << " then " << second);
      const std::string redone = RunInto({"/" + std::to_string(second)}, embedded[first],
                                         folder / ("redone-" + std::to_string(first) + std::to_string(second) + "/"));
      if (redone.empty()) return valid;
      EXPECT_EQ(CanonicalBook(test::ReadFile(redone)), CanonicalBook(test::ReadFile(embedded[second])));
    }
  }
  return valid;
}

std::vector<std::string> CorpusBooks() {
  std::vector<std::string> books;
  for (const std::string& name : test::CorpusFiles()) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".fb2") books.push_back(name);
  }
  return books;
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

class CorpusNotes : public testing::TestWithParam<std::string> {};

TEST_P(CorpusNotes, RoundTrip) {
  const std::string bytes = test::ReadFile(*test::CorpusPath(GetParam()));
  if (!HasNoteBody(bytes)) GTEST_SKIP() << "no note body to embed from";
  CheckRoundTrip(GetParam(), bytes);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusNotes, testing::ValuesIn(CorpusBooks()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusNotes);

TEST(CorpusNotesPresent, TheCorpusHasBooksWithNotes) {
  if (CorpusBooks().empty()) GTEST_SKIP() << "no corpus";
  int withNotes = 0;
  for (const std::string& name : CorpusBooks()) withNotes += HasNoteBody(test::ReadFile(*test::CorpusPath(name)));
  EXPECT_GE(withNotes, 8);
}

// The two large books whose notes hold poems are valid FB2, so the round
// trip checks that they stay valid.
TEST(CorpusNotesPresent, TheLargeBooksWithPoemsInTheirNotesAreValid) {
  if (CorpusBooks().empty() || !HasSchema()) GTEST_SKIP() << "no corpus or no schema";
  for (const char* name : {"ru-tolstoy-war-and-peace-book1-520notes.fb2", "ru-litres-test-book-large.fb2"}) {
    SCOPED_TRACE(name);
    ExpectValid(*test::CorpusPath(name));
  }
}

// A small valid book whose notes hold every kind of block: poems with
// titles, epigraphs, stanzas and dates, citations, epigraphs, nested
// sections, tables and empty lines, referred to from paragraphs, verses,
// a table cell and a title.
TEST(BlockNotes, StayValidAndRoundTrip) {
  const bool valid =
      CheckRoundTrip("notes-with-blocks.fb2", test::ReadFile(test::SourcePath("tests/data/notes-with-blocks.fb2")));
  if (HasSchema()) {
    EXPECT_TRUE(valid) << "the book itself is not valid FB2";
  }
}

// The same book embedded in mode 2 by an earlier version, whose markers ran
// the blocks of a note together ("Песня:Парус"): /D gives back the book
// whole, and another mode redoes its notes as they are embedded today.
TEST(BlockNotes, BooksEmbeddedWithGluedNotesAreRestoredAndRedone) {
  TempFolder folder;
  const std::string original = test::SourcePath("tests/data/notes-with-blocks.fb2");
  const std::string glued = folder / "in/notes-with-blocks.UnNotes.fb2";
  test::WriteFile(glued, test::ReadFile(test::SourcePath("tests/data/notes-with-blocks-glued-mode2.fb2")));
  ASSERT_NE(test::ReadFile(glued).find("Песня:Парус"), std::string::npos) << "the markers of the earlier version";

  const std::string restored = RunInto({"/D"}, glued, folder / "restored/");
  const std::string unchanged = RunInto({"/D"}, original, folder / "unchanged/");
  ASSERT_FALSE(restored.empty() || unchanged.empty());
  EXPECT_EQ(CanonicalMainBody(test::ReadFile(restored)), CanonicalMainBody(test::ReadFile(original)));
  EXPECT_TRUE(CanonicalXml(test::ReadFile(restored)) == CanonicalXml(test::ReadFile(unchanged)));

  for (const char* mode : {"/1", "/3"}) {
    SCOPED_TRACE(mode);
    const std::string name = std::string(mode).substr(1);
    const std::string redone = RunInto({mode}, glued, folder / ("redone-" + name + "/"));
    const std::string direct = RunInto({mode}, original, folder / ("direct-" + name + "/"));
    ASSERT_FALSE(redone.empty() || direct.empty());
    const std::string redoneBytes = test::ReadFile(redone);
    EXPECT_EQ(CanonicalBook(redoneBytes), CanonicalBook(test::ReadFile(direct)));
    EXPECT_NE(redoneBytes.find("Песня: Парус"), std::string::npos);
  }
}

// The text of the n-th paragraph of the main body, in document order, as a
// reader that ignores styles shows it.
std::string ParagraphText(const std::string& bookBytes, int n) {
  xml::Document doc(KeepsBlankText);
  doc.LoadFromBytes(bookBytes);
  std::string text;
  int seen = -1;
  std::function<void(xml::Node, bool)> walk = [&](xml::Node node, bool inside) {
    for (xml::Node child = node.FirstChild(); child; child = child.NextSibling()) {
      if (child.IsElement()) {
        const bool paragraph = !inside && child.LocalName() == "p" && ++seen == n;
        walk(child, inside || paragraph);
        if (paragraph) return;
      } else if (inside && child.Kind() == xml::NodeKind::Text) {
        text += child.Value().value_or("");
      }
    }
  };
  walk(doc.Root().FirstChildNamed("body"), false);
  return text;
}

// The sample book's second paragraph, whose note of two paragraphs parted by
// an empty-line is nested in another note, reads in each mode as the
// README shows it.
TEST(SampleBook, ReadsAsTheReadmeShows) {
  TempFolder folder;
  const std::string input = folder / "in/sample.fb2";
  test::WriteFile(input, test::ReadFile(test::SourcePath("examples/sample.fb2")));
  const std::string before = "Шторм пришёл с норд-веста внезапно, как приходит всё на Сером мысу";
  const std::string note2 = "Серый мыс назван по цвету скал, а не по погоде, хотя и погода там обычно серая";
  const std::string note3 = "Шлюпка — небольшая гребная лодка. Вёсла потом нашлись в сарае.";
  const struct {
    const char* Switch;
    std::string Text;
  } cases[] = {
      {"/1", before + "[2] [" + note2 + "[3] [" + note3 + "].]."},
      {"/2", before + " [2, " + note2 + " [3, " + note3 + "].]."},
      {"/3", before + " [" + note2 + " [" + note3 + "].]."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Switch);
    const std::string output = RunInto({c.Switch}, input, folder / (std::string("out") + (c.Switch + 1) + "/"));
    ASSERT_FALSE(output.empty());
    // The title, the chapter's title, then its first and second paragraphs.
    EXPECT_EQ(ParagraphText(test::ReadFile(output), 3), c.Text);
  }
}

// A book nested close to the bound on depth that loading sets: a reference
// a thousand sections and three hundred inline elements down, to a note of
// five hundred nested cites around a paragraph of nested inline elements,
// which holds a reference to a second note. The passes walk every level of
// it, in each mode and back with /D, without running out of stack (the
// checks run on worker threads, and under valgrind).
TEST(DeepNotes, RoundTripCloseToTheDepthBound) {
  auto repeat = [](const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
  };
  const std::string book =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">"
      "<description><title-info><genre>prose</genre><author><last-name>Глубинный</last-name></author>"
      "<book-title>Глубина</book-title><lang>ru</lang></title-info></description><body>" +
      repeat("<section>", 1000) + "<p>Текст" + repeat("<emphasis>", 300) + "<a l:href=\"#n1\" type=\"note\">[1]</a>" +
      repeat("</emphasis>", 300) + "</p>" + repeat("</section>", 1000) +
      "</body><body name=\"notes\"><section id=\"n1\"><title><p>1</p></title>" + repeat("<cite>", 500) + "<p>" +
      repeat("<strong>", 480) + "глубокое <a l:href=\"#n2\" type=\"note\">[2]</a> примечание" +
      repeat("</strong>", 480) + "</p>" + repeat("</cite>", 500) +
      "</section><section id=\"n2\"><title><p>2</p></title><p>второе</p></section></body></FictionBook>\n";
  CheckRoundTrip("deep.fb2", book);

  // The first note is copied into its marker, and the second into that copy
  // (the note body itself is left as it is).
  TempFolder folder;
  test::WriteFile(folder / "in/deep.fb2", book);
  const std::string embedded = test::ReadFile(Embed({1, false}, folder / "in/deep.fb2", folder));
  auto count = [&embedded](const std::string& text) {
    std::size_t found = 0;
    for (std::size_t at = embedded.find(text); at != std::string::npos; at = embedded.find(text, at + 1)) ++found;
    return found;
  };
  EXPECT_EQ(count("глубокое"), 2u);
  EXPECT_EQ(count("второе"), 2u);
}

class GeneratedNotes : public testing::TestWithParam<unsigned> {};

// Books without a comments body, which the schema does not allow, are valid
// FB2 and so are checked to stay valid.
TEST_P(GeneratedNotes, RoundTrip) {
  const notes::test::GeneratedBook book = GenerateBook(GetParam());
  const bool valid = CheckRoundTrip("generated.fb2", book.Text);
  if (HasSchema()) {
    EXPECT_EQ(valid, !book.HasComments);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedNotes, testing::Range(1u, 9u));

}  // namespace
}  // namespace inkweave
