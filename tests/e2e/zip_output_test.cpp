// Packed outputs (/Z) run through the built binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "zip_e2e_fixture.h"
#include "zip_testkit.h"

namespace inkweave::test {
namespace {

TEST_F(ZipRunTest, TheBookIsPackedBesideItsSourceAndNoPlainFileIsLeft) {
  WriteFile(books + "Book.fb2", SmallBook("Packed"));
  RunResult result = Run({"/Z", books + "Book.fb2"});
  EXPECT_EQ(Lines(result.out), Tree{kBanner});
  EXPECT_EQ(ListTree(books), (Tree{"Book.UnNotes.fb2.zip", "Book.fb2"}));
  std::vector<ZipEntry> entries = ReadZip(books + "Book.UnNotes.fb2.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].storedName, "Book.UnNotes.fb2");
  EXPECT_EQ(entries[0].compressType, 8) << "deflated";
  EXPECT_NE(entries[0].data.find("<custom-info info-type=\"unnoted\">1</custom-info>"), std::string::npos);
  EXPECT_EQ(RunProgram({"unzip", "-tq", books + "Book.UnNotes.fb2.zip"}).exitCode, 0);
}

TEST_F(ZipRunTest, WithNamesFromTheBookTheArchiveLiesInTheAuthorFolders) {
  WriteFile(books + "Book.fb2", SmallBook("Title", "Anna", "Tester"));
  TempFolder out;
  RunResult result = Run({"/Z", "/F", "/O" + out.Path(), books + "Book.fb2"});
  EXPECT_EQ(Lines(result.out), Tree{kBanner});
  EXPECT_EQ(ListTree(out.Path()),
            (Tree{"T/", "T/Tester Anna/", "T/Tester Anna/Tester Anna - Title.UnNotes.fb2.zip"}));
  std::vector<ZipEntry> entries = ReadZip(out / "T/Tester Anna/Tester Anna - Title.UnNotes.fb2.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].storedName, "Tester Anna - Title.UnNotes.fb2");
}

TEST_F(ZipRunTest, AnExistingArchiveIsUpdatedAndKeepsItsOtherMembers) {
  WriteFile(books + "Book.fb2", SmallBook("New edition"));
  WriteZip(books + "Book.UnNotes.fb2.zip", {ZipMember("Book.UnNotes.fb2", "old edition").Time({2001, 1, 1, 0, 0, 0}),
                                            ZipMember("cover.jpg", "picture")});
  RunResult result = Run({"/Z", books + "Book.fb2"});
  EXPECT_EQ(Lines(result.out), Tree{kBanner});
  std::vector<ZipEntry> entries = ReadZip(books + "Book.UnNotes.fb2.zip");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].storedName, "Book.UnNotes.fb2");
  EXPECT_NE(entries[0].data.find("New edition"), std::string::npos);
  EXPECT_EQ(entries[1].storedName, "cover.jpg");
  EXPECT_EQ(entries[1].data, "picture");
  EXPECT_EQ(ListTree(books), (Tree{"Book.UnNotes.fb2.zip", "Book.fb2"}));
}

TEST_F(ZipRunTest, APackingFailureIsReportedAndLeavesNoArchive) {
  WriteFile(books + "Book.fb2", SmallBook("Blocked"));
  MakeFolders(books + "Book.UnNotes.fb2.zip");  // the archive's path is taken by a folder
  RunResult result = Run({"/Z", books + "Book.fb2"});
  ExpectFailureLines(result, {books + "Book.UnNotes.fb2.zip zip error : Is a directory"});
  EXPECT_EQ(ListTree(books), (Tree{"Book.UnNotes.fb2.zip/", "Book.fb2"}));
}

}  // namespace
}  // namespace inkweave::test
