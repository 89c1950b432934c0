// The note passes through the built binary: books embedded in each mode come
// back whole with /D, a book redone in another mode equals one embedded in
// that mode at once, and valid books stay valid FB2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated_books.h"
#include "platform/xml_document.h"
#include "support/test_support.h"

namespace inkweave {
namespace {

using notes::test::CanonicalBook;
using notes::test::CanonicalMainBody;
using notes::test::GenerateBook;
using test::TempFolder;

struct Variant {
  int mode;
  bool italic;
  std::string Switch() const { return "/" + std::to_string(mode); }
  std::string Name() const { return "mode" + std::to_string(mode) + (italic ? "E" : ""); }
};

const Variant kVariants[] = {{1, false}, {1, true}, {2, false}, {2, true}, {3, false}, {3, true}};

// Runs the binary on input with the switches, writing into the new folder
// outDir; returns the path of the one book written there.
std::string RunInto(std::vector<std::string> switches, const std::string& input, const std::string& outDir) {
  test::MakeFolders(outDir);
  switches.push_back("/O" + outDir);
  switches.push_back(input);
  test::RunResult run = test::RunInkweave(switches);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.find(" error "), std::string::npos) << run.out;
  std::vector<std::string> written;
  for (const std::string& entry : test::ListTree(outDir)) {
    if (entry.size() > 4 && entry.substr(entry.size() - 4) == ".fb2") written.push_back(outDir + entry);
  }
  if (written.size() != 1) {
    ADD_FAILURE() << "expected one book in " << outDir << ", output:\n" << run.out;
    return {};
  }
  return written.front();
}

// Embeds the notes of input in the variant's mode into a new folder of
// folder; returns the book written.
std::string Embed(const Variant& variant, const std::string& input, const TempFolder& folder) {
  std::vector<std::string> switches{variant.Switch()};
  if (variant.italic) switches.push_back("/E");
  return RunInto(switches, input, folder / ("embedded-" + variant.Name() + "/"));
}

// A book that the program will embed notes in: it loads, and after its main
// body it has a body named "notes" or "comments".
bool HasNoteBody(const std::string& bytes) {
  xml::Document doc;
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

// Every section with an id in the note bodies holds only a title,
// paragraphs and empty lines, so its copy is inline content.
bool NotesHoldOnlyParagraphs(const std::string& bytes) {
  xml::Document doc;
  doc.LoadFromBytes(bytes);
  bool mainSeen = false;
  std::vector<xml::Node> pending;
  for (xml::Node child = doc.Root().FirstChild(); child; child = child.NextSibling()) {
    if (!child.HasName("body")) continue;
    if (mainSeen) pending.push_back(child);
    mainSeen = true;
  }
  while (!pending.empty()) {
    xml::Node node = pending.back();
    pending.pop_back();
    for (xml::Node child = node.FirstChild(); child; child = child.NextSibling()) {
      if (!child.HasName("section")) continue;
      pending.push_back(child);
      if (!child.HasAttribute("id")) continue;
      for (xml::Node part = child.FirstChild(); part; part = part.NextSibling()) {
        if (!part.HasName("title") && !part.HasName("p") && !part.HasName("empty-line")) return false;
      }
    }
  }
  return true;
}

bool ValidatesAgainstSchema(const std::string& path, std::string* messages = nullptr) {
  test::RunResult run =
      test::RunProgram({"xmllint", "--noout", "--schema", *test::SchemaPath("FictionBook.xsd"), path});
  if (messages != nullptr) *messages = run.err;
  return run.exitCode == 0;
}

// Embeds in every mode and restores each result with /D: the main body comes
// back as it was. Then redoes each embedded book in the other modes and
// compares with the book embedded in that mode at once.
void CheckRoundTrip(const std::string& name, const std::string& bytes) {
  TempFolder folder;
  const std::string input = folder / ("in/" + name);
  test::WriteFile(input, bytes);
  const std::string original = CanonicalMainBody(bytes);

  std::string embedded[4];  // per mode, without italics
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.Name());
    const std::string output = Embed(variant, input, folder);
    if (output.empty()) return;
    if (!variant.italic) embedded[variant.mode] = output;
    const std::string restored = RunInto({"/D"}, output, folder / ("restored-" + variant.Name() + "/"));
    if (restored.empty()) return;
    EXPECT_EQ(CanonicalMainBody(test::ReadFile(restored)), original);
  }
  for (int first = 1; first <= 3; ++first) {
    for (int second = 1; second <= 3; ++second) {
      if (first == second) continue;
      SCOPED_TRACE(testing::Message() << "mode " << first << " then " << second);
      const std::string redone = RunInto({"/" + std::to_string(second)}, embedded[first],
                                         folder / ("redone-" + std::to_string(first) + std::to_string(second) + "/"));
      if (redone.empty()) return;
      EXPECT_EQ(CanonicalBook(test::ReadFile(redone)), CanonicalBook(test::ReadFile(embedded[second])));
    }
  }
}

// A book that validates, whose notes hold only paragraphs, still validates
// after embedding in every mode.
void CheckStaysValid(const std::string& name, const std::string& bytes) {
  TempFolder folder;
  const std::string input = folder / ("in/" + name);
  test::WriteFile(input, bytes);
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.Name());
    const std::string output = Embed(variant, input, folder);
    if (output.empty()) return;
    std::string messages;
    EXPECT_TRUE(ValidatesAgainstSchema(output, &messages)) << messages;
  }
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

TEST_P(CorpusNotes, ValidBooksStayValid) {
  const std::string path = *test::CorpusPath(GetParam());
  const std::string bytes = test::ReadFile(path);
  if (!test::SchemaPath("FictionBook.xsd")) GTEST_SKIP() << "no schema";
  if (!HasNoteBody(bytes) || !ValidatesAgainstSchema(path)) GTEST_SKIP() << "not valid FB2 with notes";
  if (!NotesHoldOnlyParagraphs(bytes)) GTEST_SKIP() << "notes hold more than paragraphs";
  CheckStaysValid(GetParam(), bytes);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusNotes, testing::ValuesIn(CorpusBooks()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusNotes);

TEST(CorpusNotesPresent, TheCorpusHasBooksWithNotes) {
  if (CorpusBooks().empty()) GTEST_SKIP() << "no corpus";
  int withNotes = 0;
  for (const std::string& name : CorpusBooks()) withNotes += HasNoteBody(test::ReadFile(*test::CorpusPath(name)));
  EXPECT_GE(withNotes, 8);
}

class GeneratedNotes : public testing::TestWithParam<unsigned> {};

TEST_P(GeneratedNotes, RoundTrip) { CheckRoundTrip("generated.fb2", GenerateBook(GetParam()).text); }

TEST_P(GeneratedNotes, ValidBooksStayValid) {
  if (!test::SchemaPath("FictionBook.xsd")) GTEST_SKIP() << "no schema";
  const notes::test::GeneratedBook book = GenerateBook(GetParam());
  if (book.hasComments) GTEST_SKIP() << "the schema allows no comments body";
  TempFolder folder;
  test::WriteFile(folder / "generated.fb2", book.text);
  std::string messages;
  ASSERT_TRUE(ValidatesAgainstSchema(folder / "generated.fb2", &messages)) << messages;
  if (!book.notesHoldOnlyParagraphs) GTEST_SKIP() << "notes hold more than paragraphs";
  CheckStaysValid("generated.fb2", book.text);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedNotes, testing::Range(1u, 9u));

}  // namespace
}  // namespace inkweave
