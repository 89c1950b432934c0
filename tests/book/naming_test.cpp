// Output names: sanitising, the suffix rules, the plain name, the name built
// from authors, series and title, and the output folder.
#include <gtest/gtest.h>

#include <string>

#include "book/naming.h"
#include "run/console.h"
#include "run/run_state.h"

namespace inkweave {
namespace {

TEST(SanitizeFileName, ReplacesAndCollapsesInOrder) {
  struct Case {
    const char* name;
    const char* sanitized;
  };
  const Case cases[] = {
      {"a?b:c*d|e>f<g/h", "a_b_c_d_e_f_g_h"},
      {"say \"hi\"", "say 'hi'"},
      {"Книга?", "Книга_"},  // multi-byte characters pass untouched
      {"x.\\y", "x\\y"},
      {"x...\\y", "x\\y"},            // a run of full stops before "\" vanishes
      {"a.\\.\\b", "a\\b"},           // and the "\\" it leaves collapses
      {"x  \\y", "x\\y"},             // a run of spaces too
      {"x. .\\y", "x.\\y"},           // ".\" brought about by the space step stays
      {"x \\ \\y", "x\\y"},
      {"a\\\\\\\\b", "a\\b"},
      {"\\a", "\\a"},                 // "\" itself is never replaced
      {".\\x", "\\x"},
      {"trailing. ", "trailing. "},   // only what stands before "\" goes
      {"a.b\\c d\\e", "a.b\\c d\\e"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SanitizeFileName(c.name), c.sanitized) << c.name;
  }
}

TEST(SanitizeFileName, LongRunsBeforeABackslash) {
  std::string name = "x" + std::string(100000, '.') + "\\" + std::string(100000, ' ') + std::string(1000, '\\') +
                     "y" + std::string(1000, '.') + std::string(1000, ' ') + "\\z";
  // Spaces stand between those full stops and the "\": only the spaces go.
  EXPECT_EQ(SanitizeFileName(name), "x\\y" + std::string(1000, '.') + "\\z");
}

TEST(FindUnNotes, PositionFromOneAsciiCaseOnly) {
  EXPECT_EQ(FindUnNotes("/b/Book.UnNotes.fb2"), 8u);
  EXPECT_EQ(FindUnNotes("/b/BOOK.UNNOTES.FB2"), 8u);
  EXPECT_EQ(FindUnNotes("/x.unnotes.fb2/Book.fb2"), 3u);  // a folder counts too
  EXPECT_EQ(FindUnNotes("/Книга.UnNotes.fb2"), 12u);     // counted in bytes: "Книга" is ten
  EXPECT_EQ(FindUnNotes("/b/Book.UnNotes.fb2.bak"), 8u);
  EXPECT_EQ(FindUnNotes("/b/Book.UnNotes.xml"), 0u);
  EXPECT_EQ(FindUnNotes("/b/Book.unnotes-fb2"), 0u);
  EXPECT_EQ(FindUnNotes(""), 0u);
}

TEST(NameSuffix, FollowsChangedStateSwitchAndMark) {
  struct Case {
    const char* path;
    bool changed;
    bool restoreOnly;
    int previousMode;
    const char* suffix;
    const char* pathAfter;
  };
  const Case cases[] = {
      // Changed, without /D: the suffix unless the path already has it.
      {"/b/Book.fb2", true, false, 0, ".UnNotes", "/b/Book.fb2"},
      {"/b/Book.UnNotes.fb2", true, false, 0, "", "/b/Book.UnNotes.fb2"},
      {"/b/BOOK.UNNOTES.FB2", true, false, 0, "", "/b/BOOK.UNNOTES.FB2"},
      {"/x.unnotes.fb2/Book.fb2", true, false, 0, "", "/x.unnotes.fb2/Book.fb2"},
      // Changed, with /D: no suffix, and ".unnotes" leaves the path.
      {"/b/Book.fb2", true, true, 0, "", "/b/Book.fb2"},
      {"/b/Book.UnNotes.fb2", true, true, 0, "", "/b/Book.fb2"},
      {"/b/book.UNNOTES.Fb2", true, true, 0, "", "/b/book.Fb2"},
      {"/Книга.UnNotes.fb2", true, true, 0, "", "/Книга.fb2"},
      {"/x.unnotes.fb2/Book.fb2", true, true, 0, "", "/x.fb2/Book.fb2"},
      // Unchanged: the suffix only for a book marked with the current mode.
      {"/b/Book.fb2", false, false, 0, "", "/b/Book.fb2"},
      {"/b/Book.fb2", false, false, 2, ".UnNotes", "/b/Book.fb2"},
      {"/b/Book.UnNotes.fb2", false, false, 2, "", "/b/Book.UnNotes.fb2"},
      {"/b/Book.UnNotes.fb2", false, true, 0, "", "/b/Book.UnNotes.fb2"},
      {"/b/Book.fb2", false, true, 0, "", "/b/Book.fb2"},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    EXPECT_EQ(NameSuffix(path, c.changed, c.restoreOnly, c.previousMode), c.suffix)
        << c.path << " changed=" << c.changed << " /D=" << c.restoreOnly << " mode=" << c.previousMode;
    EXPECT_EQ(path, c.pathAfter) << c.path;
  }
}

TEST(PlainOutputName, StemOfTheFileNameThenSuffixAndLowerCaseExtension) {
  struct Case {
    const char* path;
    const char* suffix;
    const char* name;
  };
  const Case cases[] = {
      {"/b/Book.fb2", ".UnNotes", "Book.UnNotes.fb2"},
      {"/b/Book.fb2", "", "Book.fb2"},
      {"/b/Book.FB2", ".UnNotes", "Book.UnNotes.fb2"},
      {"/b/Book.UnNotes.fb2", "", "Book.UnNotes.fb2"},
      {"/b/.fb2", ".UnNotes", ".fb2.UnNotes.fb2"},
      {"/b/a.b.fb2", "", "a.b.fb2"},
      {"Book.fb2", ".UnNotes", "Book.UnNotes.fb2"},
      {"/b.d/Book", "", "Book.fb2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlainOutputName(c.path, c.suffix), c.name) << c.path;
  }
  // A Linux name may hold "?" or "\": sanitising still applies; "\" stays.
  EXPECT_EQ(SanitizeFileName(PlainOutputName("/b/What?.fb2", ".UnNotes")), "What_.UnNotes.fb2");
  EXPECT_EQ(SanitizeFileName(PlainOutputName("/b/a\\b.fb2", "")), "a\\b.fb2");
}

BookFacts Facts(std::initializer_list<const char*> authors, const char* title, const char* series = "",
                const char* number = "") {
  BookFacts facts;
  for (const char* author : authors) facts.Authors[facts.AuthorCount++] = author;
  facts.BookTitle = title;
  facts.SeriesName = series;
  facts.SeriesNumber = number;
  return facts;
}

TEST(MetaOutputName, NinePiecesThenSanitisedIntoLevels) {
  struct Case {
    BookFacts facts;
    const char* suffix;
    const char* path;  // after sanitising and turning levels into folders
  };
  const Case cases[] = {
      {Facts({"Иванов Иван"}, "Книга", "Мир", "2"), ".UnNotes",
       "И/Иванов Иван/Иванов Иван - (Мир # 2) Книга.UnNotes.fb2"},
      {Facts({}, ""), ".UnNotes", "u/unknown/unknown - .UnNotes.fb2"},
      {Facts({"A", "B"}, "T"), "", "A/A,B/A,B - T.fb2"},
      // Three counted authors: the folder loses the final full stop, the file keeps it.
      {Facts({"Петров", "B", "C"}, "T"), "", "П/Петров и др/Петров и др. - T.fb2"},
      {Facts({"A"}, "T", "S"), "", "A/A/A - (S) T.fb2"},
      {Facts({"A"}, "T", "", "5"), "", "A/A/A - T.fb2"},  // a number without a series is not used
      {Facts({"A"}, "  T  "), "", "A/A/A - T.fb2"},
      {Facts({"A"}, "  T  ", "S", "1"), "", "A/A/A - (S # 1)   T.fb2"},  // only the trailing spaces go
      {Facts({"A"}, "Why? A: b/c \"q\""), "", "A/A/A - Why_ A_ b_c 'q'.fb2"},
      {Facts({"A"}, "one\\two"), "", "A/A/A - one/two.fb2"},  // "\" in a title adds a level
      {Facts({"A."}, "T"), "", "A/A/A. - T.fb2"},
      {Facts({"Ёлкин"}, "T"), "", "Ё/Ёлкин/Ёлкин - T.fb2"},  // the first character, not the first byte
      {Facts({"𝔄x"}, "T"), "", "𝔄/𝔄x/𝔄x - T.fb2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LevelsToPath(SanitizeFileName(MetaOutputName(c.facts, c.suffix))), c.path);
  }
  EXPECT_EQ(MetaOutputName(Facts({"A"}, "T", "S", "1"), ".UnNotes"), "A\\A\\A - (S # 1) T.UnNotes.fb2");
}

TEST(MetaOutputName, NoLevelClimbsAboveTheOutputFolder) {
  // Spaces after full stops survive as a ".." level; it must not lead upwards.
  EXPECT_EQ(LevelsToPath(SanitizeFileName(MetaOutputName(Facts({".. "}, "T"), ""))), "/_/..  - T.fb2");
  EXPECT_EQ(LevelsToPath(SanitizeFileName(MetaOutputName(Facts({"A"}, "x\\.. \\.. \\y"), ""))),
            "A/A/A - x/_/_/y.fb2");
  EXPECT_EQ(LevelsToPath("..\\a\\.\\b.fb2"), "_/a/./b.fb2");
  EXPECT_EQ(LevelsToPath("...\\b.fb2"), ".../b.fb2");
}

TEST(OutputFolder, OutputDirThenArchiveFolderThenTheBooksOwn) {
  Console console = Console::Capturing();
  RunState run(console);
  EXPECT_EQ(OutputFolder(run, "/books/a/Book.fb2"), "/books/a/");
  EXPECT_EQ(OutputFolder(run, "Book.fb2"), "./");  // the current folder, not the root
  run.ArchiveOutputDir = "/books/zips/";
  EXPECT_EQ(OutputFolder(run, "/tmp/work/Tmp1/Book.fb2"), "/books/zips/");
  run.OutputDir = "/out/";
  EXPECT_EQ(OutputFolder(run, "/tmp/work/Tmp1/Book.fb2"), "/out/");
}

}  // namespace
}  // namespace inkweave
