// Input archives run through the built binary: their books are processed
// from work folders and written beside the archive, under the folders they
// were stored in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "zip_e2e_fixture.h"
#include "zip_testkit.h"

namespace inkweave::test {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(ZipRunTest, BooksOfAnArchiveAreWrittenBesideIt) {
  // Built under root_ and not in the case's own folder, so the archive reaches the run only as the
  // bytes of a member and never shows up in a listing.
  const std::string innerArchive = root_ / "inner.zip";
  WriteZip(innerArchive, {ZipMember("c.fb2", SmallBook("Inner"))});
  struct Case {
    const char* What;
    std::vector<ZipMember> Members;
    std::vector<std::string> Switches;
    // Folders count as entries of their own, with a trailing slash, so each level an output needs
    // is listed: y/z/b.fb2 gives y/, y/z/ and the book.
    Tree Written;  // beside books.zip
  } cases[] = {
      {"two books, a member without a full stop, a text",
       {ZipMember("a.fb2", SmallBook("A")), ZipMember("b.fb2", SmallBook("B")), ZipMember("README", SmallBook("R")),
        ZipMember("read.me", "text")},
       {},
       {"a.UnNotes.fb2", "b.UnNotes.fb2"}},
      {"books in stored folders",
       {ZipMember("x/a.fb2", SmallBook("A")), ZipMember("y/z/b.fb2", SmallBook("B"))},
       {},
       {"x/", "x/a.UnNotes.fb2", "y/", "y/z/", "y/z/b.UnNotes.fb2"}},
      {"books in stored folders, with /R",
       {ZipMember("x/a.fb2", SmallBook("A")), ZipMember("y/z/b.fb2", SmallBook("B"))},
       {"/R"},
       {"x/", "x/a.UnNotes.fb2", "y/", "y/z/", "y/z/b.UnNotes.fb2"}},
      {"an archive inside",
       {ZipMember("a.fb2", SmallBook("A")), ZipMember("in/inner.zip", ReadFile(innerArchive))},
       {},
       {"a.UnNotes.fb2", "in/", "in/c.UnNotes.fb2"}},
      {"packed outputs", {ZipMember("a.fb2", SmallBook("A"))}, {"/Z"}, {"a.UnNotes.fb2.zip"}},
      {"read-only members",
       {ZipMember("a.fb2", SmallBook("A")).Dos(0x01), ZipMember("b.fb2", SmallBook("B")).Mode(0100400)},
       {},
       {"a.UnNotes.fb2", "b.UnNotes.fb2"}},
      {"a name stored in CP866",
       {ZipMember("", SmallBook("K")).Raw(PythonCp866("Книга.fb2"))},
       {},
       {"Книга.UnNotes.fb2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // A fresh folder for each case, so outputs of one case can't appear in the listing of the
    // next.
    TempFolder dir;
    WriteZip(dir / "books.zip", c.Members);
    std::vector<std::string> args = c.Switches;
    args.push_back(dir / "books.zip");
    RunResult result = Run(args);
    // The banner alone means no failure was reported and no usage or key wait followed.
    EXPECT_EQ(Lines(result.Out), Tree{kBanner});
    Tree expected = c.Written;
    expected.push_back("books.zip");
    // books.zip was appended last and has to move to its place in byte order: b.UnNotes.fb2 comes
    // before it, since a full stop sorts before the letter o, and x/ after it.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListTree(dir.Path()), expected);
  }
}

TEST_F(ZipRunTest, TheLaterOfTwoMembersWithOneStoredPathWinsWithoutATerminal) {
  // The first and third members share a stored path, while the second has the same file name in
  // another folder and so must not collide with them.
  WriteZip(books_ + "twice.zip",
           {ZipMember("one/Book.fb2", SmallBook("First title")), ZipMember("two/Book.fb2", SmallBook("Other folder")),
            ZipMember("one/Book.fb2", SmallBook("Second title"))});
  RunResult result = Run({books_});
  EXPECT_EQ(Lines(result.Out), Tree{kBanner}) << "nothing asked";
  EXPECT_EQ(ListTree(books_), (Tree{"one/", "one/Book.UnNotes.fb2", "twice.zip", "two/", "two/Book.UnNotes.fb2"}));
  // Both candidates would have the same output name, so only the title inside tells which member
  // was kept.
  EXPECT_TRUE(Contains(ReadFile(books_ + "one/Book.UnNotes.fb2"), "Second title"));
  EXPECT_TRUE(Contains(ReadFile(books_ + "two/Book.UnNotes.fb2"), "Other folder"));
}

TEST_F(ZipRunTest, AnArchiveWithoutBooksEndsWithTheUsage) {
  // The second member is a bare folder entry: its name ends in a slash and its octal mode 040755
  // has the directory type bits.
  WriteZip(books_ + "empty.zip", {ZipMember("read.me", "text"), ZipMember("folder/", "").Mode(040755)});
  // The default exit code 0 applies, so finding no books doesn't count as a failure.
  RunResult result = Run({books_ + "empty.zip"});
  EXPECT_FALSE(Contains(result.Out, "error")) << result.Out;
  EXPECT_TRUE(Contains(result.Out, "Использование:"));
  EXPECT_EQ(ListTree(books_), (Tree{"empty.zip"}));
}

TEST_F(ZipRunTest, DamagedArchivesAreOneLineEachAndTheRunGoesOn) {
  // Stored members keep their text uncompressed in the archive, which lets the title be found and
  // altered below.
  WriteZip(root_ / "good.zip", {ZipMember("first.fb2", SmallBook("First")).Stored(),
                                ZipMember("second.fb2", SmallBook("Second")).Stored()});
  const std::string good = ReadFile(root_ / "good.zip");
  std::string crc = good;
  // The replacement has the same length, so sizes and offsets stay right and only the checksum
  // disagrees. The search is case sensitive: it passes over the name second.fb2 and hits the
  // title.
  crc.replace(crc.find("Second"), 6, "Sec0nd");
  std::string damagedDirectory = good;
  // These four bytes are the signature of a central directory entry. The first one found belongs
  // to first.fb2; the local headers, which have another signature, stay intact.
  damagedDirectory.replace(damagedDirectory.find("PK\x01\x02"), 4, "XXXX");
  // The first half lacks the end record that closes a zip file. The text file below has none
  // either, and both get the same report.
  WriteFile(books_ + "1-cut.zip", good.substr(0, good.size() / 2));
  WriteFile(books_ + "2-crc.zip", crc);
  WriteFile(books_ + "3-directory.zip", damagedDirectory);
  WriteFile(books_ + "4-text.zip", "a text file named like an archive");
  WriteFile(books_ + "5-good.zip", good);

  // The expected exit code is 1 although the last archive succeeds. The digits in the names fix
  // the order in which the reports are expected.
  RunResult result = Run({books_}, 1);
  ExpectFailureLines(result, {books_ + "1-cut.zip unzip error : Incomplete Zip File",
                              books_ + "2-crc.zip unzip error : Not a valid zip file!",
                              books_ + "3-directory.zip unzip error : Not a valid zip file!",
                              books_ + "4-text.zip unzip error : Incomplete Zip File"});
  EXPECT_EQ(ListTree(books_), (Tree{"1-cut.zip", "2-crc.zip", "3-directory.zip", "4-text.zip", "5-good.zip",
                                    "first.UnNotes.fb2", "second.UnNotes.fb2"}))
      << "only the good archive's books are written, after the failures";
}

TEST_F(ZipRunTest, CyrillicNamesInAndOutWithNamesFromTheBook) {
  const std::string book = SmallBook("Война и мир", "Лев", "Толстой");
  // One name is stored as raw CP866 bytes with a folder, the other is given as ordinary text
  // without one, so both decoding and placement are covered.
  WriteZip(books_ + "library.zip", {ZipMember("", book).Raw(PythonCp866("Толстой/Война и мир.fb2")),
                                    ZipMember("Анна Каренина.fb2", SmallBook("Анна Каренина", "Лев", "Толстой"))});
  RunResult result = Run({"/F", "/Z", books_ + "library.zip"});
  EXPECT_EQ(Lines(result.Out), Tree{kBanner});
  // The /F levels go below the folder the book was stored in.
  const std::string folder = "Т/Толстой Лев/";
  // With /F the stored file name gives way to author and title: Толстой/Война и мир.fb2 keeps its
  // stored folder, then gets Т/, Толстой Лев/ and a file named after the author and the title.
  Tree expected{"library.zip",
                "Т/",
                folder,
                folder + "Толстой Лев - Анна Каренина.UnNotes.fb2.zip",
                "Толстой/",
                "Толстой/Т/",
                "Толстой/" + folder,
                "Толстой/" + folder + "Толстой Лев - Война и мир.UnNotes.fb2.zip"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListTree(books_), expected);
  std::vector<ZipEntry> entries = ReadZip(books_ + "Толстой/" + folder + "Толстой Лев - Война и мир.UnNotes.fb2.zip");
  // Fatal, because the checks below index the first entry.
  ASSERT_EQ(entries.size(), 1u);
  // Whatever encoding the input name had, the output's name is marked as UTF-8. It is stored
  // without folders, which exist on disk only.
  EXPECT_TRUE(entries[0].Utf8Flag);
  EXPECT_EQ(entries[0].StoredName, "Толстой Лев - Война и мир.UnNotes.fb2");
  // Other tools show the name as it is: unzip lists it, in a UTF-8 locale.
  RunOptions utf8;
  // unzip chooses how to show names by the locale, so the test sets one instead of relying on that
  // of the machine.
  utf8.Env["LC_ALL"] = "C.UTF-8";
  const RunResult listing =
      RunProgram({"unzip", "-l", books_ + "Толстой/" + folder + "Толстой Лев - Война и мир.UnNotes.fb2.zip"}, utf8);
  EXPECT_TRUE(Contains(listing.Out, "Толстой Лев - Война и мир.UnNotes.fb2")) << listing.Out;
  EXPECT_TRUE(Contains(entries[0].Data, "Война и мир"));
}

}  // namespace
}  // namespace inkweave::test
