// Books written packed (/Z): the book is packed where it is worked out and
// put into its archive when it is committed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "book/commit.h"
#include "core/options.h"
#include "core/report.h"
#include "support/test_support.h"
#include "zip_testkit.h"

namespace inkweave {
namespace {

using test::TempFolder;
using Tree = std::vector<std::string>;

class PackedOutputTest : public ::testing::Test {
 protected:
  PackedOutputTest() : console(Console::Capturing()) {
    test::MakeFolders(root / "out");
    test::WriteFile(root / "src/Book.fb2", test::SmallBook("Packed", "Иван", "Иванов"));
    options.ZipOutput = true;
    options.OutputDir = root / "out/";
  }

  // The book as a plain run writes it: what the archive must hold.
  std::string PlainBook() {
    Options plain = options;
    plain.ZipOutput = false;
    BookResult result = WorkOutBook(plain, work, SourceOnDisk(root / "src/Book.fb2"));
    return result.Saved;
  }

  void Process() { ProcessBook(committer, work, SourceOnDisk(root / "src/Book.fb2")); }

  TempFolder root;
  Console console;
  Options options;
  Report report;
  OutputLedger outputs;
  Committer committer{options, report, console, outputs};
  BookWork work;
};

TEST_F(PackedOutputTest, TheArchiveHoldsTheBookDeflatedUnderItsName) {
  const std::string expected = PlainBook();
  Process();
  EXPECT_EQ(console.Captured(), "");
  EXPECT_EQ(report.BooksDone, 1);
  EXPECT_EQ(test::ListTree(root / "out"), (Tree{"Book.UnNotes.fb2.zip"}));
  std::vector<test::ZipEntry> entries = test::ReadZip(root / "out/Book.UnNotes.fb2.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].storedName, "Book.UnNotes.fb2");
  EXPECT_FALSE(entries[0].utf8Flag);
  EXPECT_EQ(entries[0].compressType, 8);
  EXPECT_EQ(entries[0].data, expected);
}

TEST_F(PackedOutputTest, UnderFTheArchiveLiesInTheAuthorFolderAndHoldsTheFileName) {
  options.NameByMeta = true;
  Process();
  const std::string folder = "И/Иванов Иван/";
  EXPECT_EQ(test::ListTree(root / "out"), (Tree{"И/", folder, folder + "Иванов Иван - Packed.UnNotes.fb2.zip"}));
  std::vector<test::ZipEntry> entries = test::ReadZip(root / "out/" + folder + "Иванов Иван - Packed.UnNotes.fb2.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].storedName, "Иванов Иван - Packed.UnNotes.fb2");
  EXPECT_TRUE(entries[0].utf8Flag);
}

TEST_F(PackedOutputTest, APackingFailureIsOneLineAndTheBookStillCounts) {
  struct Case {
    const char* what;
    bool folder;  // the archive's place is taken by a folder, else by a text
    const char* message;
  } cases[] = {{"a folder", true, "Is a directory"}, {"a text", false, "Incomplete Zip File"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = root / "out/Book.UnNotes.fb2.zip";
    std::filesystem::remove_all(archive);
    if (c.folder) {
      test::MakeFolders(archive);
    } else {
      test::WriteFile(archive, "not an archive");
    }
    OutputLedger fresh;
    Committer once{options, report, console, fresh};
    const std::size_t before = console.Captured().size();
    const int done = report.BooksDone;
    ProcessBook(once, work, SourceOnDisk(root / "src/Book.fb2"));  // does not raise
    EXPECT_EQ(console.Captured().substr(before), archive + " zip error : " + c.message + "\n");
    EXPECT_EQ(report.ExitStatus, kStatusZipFailed);
    EXPECT_EQ(report.BooksDone, done + 1);
    EXPECT_EQ(test::ListTree(root / "out"), (Tree{c.folder ? "Book.UnNotes.fb2.zip/" : "Book.UnNotes.fb2.zip"}))
        << "nothing half-written";
  }
  EXPECT_EQ(test::ReadFile(root / "out/Book.UnNotes.fb2.zip"), "not an archive");
}

}  // namespace
}  // namespace inkweave
