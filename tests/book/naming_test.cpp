// Output names: sanitising, the suffix rules, the plain name, the name built
// from authors, series and title, and the output folder.
#include "book/naming.h"

#include <gtest/gtest.h>

#include <string>

#include "core/book_source.h"
#include "core/options.h"

namespace inkweave {
namespace {

TEST(SanitizeFileName, ReplacesAndCollapsesInOrder) {
  struct Case {
    const char* Name;
    const char* Sanitized;
  };
  const Case cases[] = {
      {"a?b:c*d|e>f<g/h", "a_b_c_d_e_f_g_h"},
      {"say \"hi\"", "say 'hi'"},
      {"Книга?", "Книга_"},  // multi-byte characters pass untouched
      {"x.\\y", "x\\y"},
      {"x...\\y", "x\\y"},   // a run of full stops before "\" vanishes
      {"a.\\.\\b", "a\\b"},  // and the "\\" it leaves collapses
      {"x  \\y", "x\\y"},    // a run of spaces too
      {"x. .\\y", "x.\\y"},  // ".\" brought about by the space step stays
      {"x \\ \\y", "x\\y"},
      {"a\\\\\\\\b", "a\\b"},
      {"\\a", "\\a"},  // "\" itself is never replaced
      {".\\x", "\\x"},
      {"trailing. ", "trailing. "},  // only what stands before "\" goes
      {"a.b\\c d\\e", "a.b\\c d\\e"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SanitizeFileName(c.Name), c.Sanitized) << c.Name;
  }
}

TEST(SanitizeFileName, LongRunsBeforeABackslash) {
  std::string name = "x" + std::string(100000, '.') + "\\" + std::string(100000, ' ') + std::string(1000, '\\') + "y" +
                     std::string(1000, '.') + std::string(1000, ' ') + "\\z";
  // Spaces stand between those full stops and the "\": only the spaces go.
  EXPECT_EQ(SanitizeFileName(name), "x\\y" + std::string(1000, '.') + "\\z");
}

TEST(FindUnNotes, PositionFromOneAsciiCaseOnly) {
  EXPECT_EQ(FindUnNotes("/b/Book.UnNotes.fb2"), 8u);
  EXPECT_EQ(FindUnNotes("/b/BOOK.UNNOTES.FB2"), 8u);
  EXPECT_EQ(FindUnNotes("/x.unnotes.fb2/Book.fb2"), 3u);  // a folder counts too
  EXPECT_EQ(FindUnNotes("/Книга.UnNotes.fb2"), 12u);      // counted in bytes: "Книга" is ten
  EXPECT_EQ(FindUnNotes("/b/Book.UnNotes.fb2.bak"), 8u);
  EXPECT_EQ(FindUnNotes("/b/Book.UnNotes.xml"), 0u);
  EXPECT_EQ(FindUnNotes("/b/Book.unnotes-fb2"), 0u);
  EXPECT_EQ(FindUnNotes(""), 0u);
}

TEST(NameSuffix, FollowsChangedStateSwitchAndMark) {
  struct Case {
    const char* Path;
    bool Changed;
    bool RestoreOnly;
    int PreviousMode;
    const char* Suffix;
    const char* PathAfter;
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
    std::string path = c.Path;
    EXPECT_EQ(NameSuffix(path, c.Changed, c.RestoreOnly, c.PreviousMode), c.Suffix)
        << c.Path << " changed=" << c.Changed << " /D=" << c.RestoreOnly << " mode=" << c.PreviousMode;
    EXPECT_EQ(path, c.PathAfter) << c.Path;
  }
}

TEST(PlainOutputName, StemOfTheFileNameThenSuffixAndLowerCaseExtension) {
  struct Case {
    const char* Path;
    const char* Suffix;
    const char* Name;
  };
  const Case cases[] = {
      {"/b/Book.fb2", ".UnNotes", "Book.UnNotes.fb2"}, {"/b/Book.fb2", "", "Book.fb2"},
      {"/b/Book.FB2", ".UnNotes", "Book.UnNotes.fb2"}, {"/b/Book.UnNotes.fb2", "", "Book.UnNotes.fb2"},
      {"/b/.fb2", ".UnNotes", ".fb2.UnNotes.fb2"},     {"/b/a.b.fb2", "", "a.b.fb2"},
      {"Book.fb2", ".UnNotes", "Book.UnNotes.fb2"},    {"/b.d/Book", "", "Book.fb2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlainOutputName(c.Path, c.Suffix), c.Name) << c.Path;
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
    BookFacts Facts;
    const char* Suffix;
    const char* Path;  // after sanitising and turning levels into folders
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
      {Facts({"A"}, "  T  ", "S", "1"), "", "A/A/A - (S # 1) T.fb2"},
      // Pretty-printed descriptions: every run of blanks, tabs and line breaks is one blank, trimmed.
      {Facts({"\n   Anton  Pavlovich\tChekhov\n "}, "\n    Frost\r\n  and\n  snow ", "\n Tales ", "\t2\n"), "",
       "A/Anton Pavlovich Chekhov/Anton Pavlovich Chekhov - (Tales # 2) Frost and snow.fb2"},
      {Facts({"A"}, "Why? A: b/c \"q\""), "", "A/A/A - Why_ A_ b_c 'q'.fb2"},
      {Facts({"A"}, "one\\two"), "", "A/A/A - one/two.fb2"},  // "\" in a title adds a level
      {Facts({"A."}, "T"), "", "A/A/A. - T.fb2"},
      {Facts({"Ёлкин"}, "T"), "", "Ё/Ёлкин/Ёлкин - T.fb2"},  // the first character, not the first byte
      {Facts({"𝔄x"}, "T"), "", "𝔄/𝔄x/𝔄x - T.fb2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LevelsToPath(SanitizeFileName(MetaOutputName(c.Facts, c.Suffix))), c.Path);
  }
  EXPECT_EQ(MetaOutputName(Facts({"A"}, "T", "S", "1"), ".UnNotes"), "A\\A\\A - (S # 1) T.UnNotes.fb2");
}

TEST(MetaOutputName, NoLevelClimbsAboveTheOutputFolder) {
  // Spaces after full stops survive as a ".." level; it must not lead upwards.
  EXPECT_EQ(LevelsToPath(SanitizeFileName(MetaOutputName(Facts({".. ."}, "T"), ""))), "/_/.. . - T.fb2");
  EXPECT_EQ(LevelsToPath(SanitizeFileName(MetaOutputName(Facts({".. "}, "T"), ""))), "/.. - T.fb2");
  EXPECT_EQ(LevelsToPath(SanitizeFileName(MetaOutputName(Facts({"A"}, "x\\.. \\.. \\y"), ""))), "A/A/A - x/_/_/y.fb2");
  EXPECT_EQ(LevelsToPath("..\\a\\.\\b.fb2"), "_/a/./b.fb2");
  EXPECT_EQ(LevelsToPath("...\\b.fb2"), ".../b.fb2");
}

TEST(OutputFolder, OutputDirOrBesideTheSourceThenTheStoredFolders) {
  Options options;
  EXPECT_EQ(OutputFolder(options, SourceOnDisk("/books/a/Book.fb2")), "/books/a/");
  EXPECT_EQ(OutputFolder(options, SourceOnDisk("Book.fb2")), "./");  // the current folder, not the root
  const BookSource archive = SourceOnDisk("/books/zips/lib.zip");
  const BookSource inner = SourceInArchive(archive, "/tmp/w/Tmp1/", "/tmp/w/Tmp1/Автор/inner.zip");
  const BookSource book = SourceInArchive(inner, "/tmp/w/Tmp2/", "/tmp/w/Tmp2/Книга.fb2");
  EXPECT_EQ(OutputFolder(options, SourceInArchive(archive, "/tmp/w/Tmp1/", "/tmp/w/Tmp1/Book.fb2")), "/books/zips/");
  EXPECT_EQ(OutputFolder(options, book), "/books/zips/Автор/");
  EXPECT_EQ(book.DiskFile, "/books/zips/lib.zip");
  options.OutputDir = "/out";
  EXPECT_EQ(OutputFolder(options, SourceOnDisk("/books/a/Book.fb2")), "/out/");
  EXPECT_EQ(OutputFolder(options, book), "/out/Автор/");
}

// Every name the program makes fits in one name of the file system, cut at
// a character boundary from the end of its stem; the number, the suffix and
// the extensions stay whole.
TEST(OutputTarget, NamesAreCutTo255BytesKeepingTheirEnd) {
  struct Case {
    const char* What;
    std::string Stem;
    std::string Tail;
    int Number;
    bool Packed;
    std::size_t KeptStem;  // bytes of the stem that remain
  };
  const std::string latin(300, 'a');
  std::string cyrillic;
  for (int i = 0; i < 150; ++i) cyrillic += "т";  // two bytes each
  const Case cases[] = {
      {"short names stay", "Book", ".UnNotes.fb2", 1, false, 4},
      {"exactly 255", latin.substr(0, 243), ".UnNotes.fb2", 1, false, 243},
      {"one byte over", latin.substr(0, 244), ".UnNotes.fb2", 1, false, 243},
      {"a number", latin, ".UnNotes.fb2", 2, false, 239},
      {"packed", latin, ".UnNotes.fb2", 12, true, 234},
      {"never half a character", cyrillic, ".fb2", 1, false, 250},
      {"never half a character, packed", cyrillic, ".UnNotes.fb2", 1, true, 238},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    OutputTarget target{"/out/", "", c.Stem, c.Tail, c.Number, c.Packed};
    const std::string name = target.FileName();
    const std::string numbering = c.Number > 1 ? " (" + std::to_string(c.Number) + ")" : "";
    EXPECT_EQ(name, c.Stem.substr(0, c.KeptStem) + numbering + c.Tail);
    EXPECT_LE(target.WrittenPath().size() - target.Folder.size(), kMaxNameBytes);
  }
}

TEST(NameOutput, LongTitlesAndAuthorsUnderF) {
  Options options;
  options.NameByMeta = true;
  options.ZipOutput = true;
  std::string title;
  for (int i = 0; i < 276; ++i) title += "ж";
  std::string author(300, 'W');
  BookFacts facts = Facts({author.c_str()}, title.c_str());
  std::string path = "/books/Book.fb2";
  OutputTarget target = NameOutput(options, facts, SourceOnDisk(path), path, true, 0);
  EXPECT_EQ(target.Levels, "W/" + author.substr(0, 255) + "/");
  EXPECT_EQ(target.Tail, ".UnNotes.fb2");
  EXPECT_EQ(target.FileName(), author.substr(0, 255 - 12 - 4) + ".UnNotes.fb2");
  facts = Facts({"Author"}, title.c_str());
  target = NameOutput(options, facts, SourceOnDisk(path), path, true, 0);
  const std::string fileName = target.FileName();
  // 255 bytes less ".zip" and the tail: "Author - " and 115 letters of the title.
  EXPECT_EQ(fileName, "Author - " + title.substr(0, 2 * 115) + ".UnNotes.fb2");
}

}  // namespace
}  // namespace inkweave
