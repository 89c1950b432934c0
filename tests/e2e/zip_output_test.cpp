// Packed outputs (/Z) run through the built binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "zip_e2e_fixture.h"
#include "zip_testkit.h"

namespace inkweave::test {
namespace {

// ListTree shows the whole folder, so a plain Book.UnNotes.fb2 left behind would fail the
// comparison. "Book.U" sorts before "Book.f" because upper case comes first in byte order.
TEST_F(ZipRunTest, TheBookIsPackedBesideItsSourceAndNoPlainFileIsLeft) {
  WriteFile(books_ + "Book.fb2", SmallBook("Packed"));
  RunResult result = Run({"/Z", books_ + "Book.fb2"});
  EXPECT_EQ(Lines(result.Out), Tree{kBanner});
  EXPECT_EQ(ListTree(books_), (Tree{"Book.UnNotes.fb2.zip", "Book.fb2"}));
  std::vector<ZipEntry> entries = ReadZip(books_ + "Book.UnNotes.fb2.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].StoredName, "Book.UnNotes.fb2");
  EXPECT_EQ(entries[0].CompressType, 8) << "deflated";
  EXPECT_NE(entries[0].Data.find("<custom-info info-type=\"unnoted\">1</custom-info>"), std::string::npos);
  // A second check that does not rest on ReadZip: unzip -t reads the members and compares their
  // CRCs, and exits with 0 when it finds no error.
  EXPECT_EQ(RunProgram({"unzip", "-tq", books_ + "Book.UnNotes.fb2.zip"}).ExitCode, 0);
}

TEST_F(ZipRunTest, WithNamesFromTheBookTheArchiveLiesInTheAuthorFolders) {
  WriteFile(books_ + "Book.fb2", SmallBook("Title", "Anna", "Tester"));
  TempFolder out;
  RunResult result = Run({"/Z", "/F", "/O" + out.Path(), books_ + "Book.fb2"});
  EXPECT_EQ(Lines(result.Out), Tree{kBanner});
  EXPECT_EQ(ListTree(out.Path()), (Tree{"T/", "T/Tester Anna/", "T/Tester Anna/Tester Anna - Title.UnNotes.fb2.zip"}));
  std::vector<ZipEntry> entries = ReadZip(out / "T/Tester Anna/Tester Anna - Title.UnNotes.fb2.zip");
  ASSERT_EQ(entries.size(), 1u);
  // The author folders lie on disk around the archive; the name stored inside it is the bare file
  // name.
  EXPECT_EQ(entries[0].StoredName, "Tester Anna - Title.UnNotes.fb2");
}

TEST_F(ZipRunTest, AnExistingArchiveIsUpdatedAndKeepsItsOtherMembers) {
  WriteFile(books_ + "Book.fb2", SmallBook("New edition"));
  // The old member bears the name the run will write, so it has to be replaced, while cover.jpg
  // has nothing to do with the book.
  WriteZip(books_ + "Book.UnNotes.fb2.zip", {ZipMember("Book.UnNotes.fb2", "old edition").Time({2001, 1, 1, 0, 0, 0}),
                                             ZipMember("cover.jpg", "picture")});
  RunResult result = Run({"/Z", books_ + "Book.fb2"});
  EXPECT_EQ(Lines(result.Out), Tree{kBanner});
  std::vector<ZipEntry> entries = ReadZip(books_ + "Book.UnNotes.fb2.zip");
  // Two members, not three: the new text took the old member's place at index 0, ahead of
  // cover.jpg.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].StoredName, "Book.UnNotes.fb2");
  EXPECT_NE(entries[0].Data.find("New edition"), std::string::npos);
  EXPECT_EQ(entries[1].StoredName, "cover.jpg");
  EXPECT_EQ(entries[1].Data, "picture");
  EXPECT_EQ(ListTree(books_), (Tree{"Book.UnNotes.fb2.zip", "Book.fb2"}));
}

TEST_F(ZipRunTest, APackingFailureIsReportedAndLeavesNoArchive) {
  WriteFile(books_ + "Book.fb2", SmallBook("Blocked"));
  MakeFolders(books_ + "Book.UnNotes.fb2.zip");  // the archive's path is taken by a folder
  RunResult result = Run({"/Z", books_ + "Book.fb2"}, 1);
  ExpectFailureLines(result, {books_ + "Book.UnNotes.fb2.zip zip error : Is a directory"});
  // The trailing "/" shows that the path is still the folder made above; no plain Book.UnNotes.fb2
  // remains from the failed packing either.
  EXPECT_EQ(ListTree(books_), (Tree{"Book.UnNotes.fb2.zip/", "Book.fb2"}));
}

}  // namespace
}  // namespace inkweave::test
