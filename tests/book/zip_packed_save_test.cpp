// Books written packed (/Z): the book is packed where it is worked out and
// put into its archive when it is committed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "book/commit.h"
#include "core/options.h"
#include "one_run_fixture.h"
#include "support/test_support.h"
#include "sys/fs.h"
#include "sys/path.h"
#include "zip_testkit.h"

namespace inkweave {
namespace {

using test::TempFolder;
using Tree = std::vector<std::string>;

class PackedOutputTest : public test::OneRunFixture {
 protected:
  PackedOutputTest() {
    test::MakeFolders(root_ / "out");
    test::WriteFile(root_ / "src/Book.fb2", test::SmallBook("Packed", "Иван", "Иванов"));
    options_.ZipOutput = true;
    options_.OutputDir = root_ / "out/";
  }

  // The book as a plain run writes it: what the archive must hold.
  std::string PlainBook() {
    Options plain = options_;
    plain.ZipOutput = false;
    BookResult result = WorkOutBook(plain, work_, SourceOnDisk(root_ / "src/Book.fb2"));
    return result.Staged ? test::ReadFile(result.Staged->Path()) : result.Saved;
  }

  void Process() { ProcessBook(committer_, work_, SourceOnDisk(root_ / "src/Book.fb2")); }

  TempFolder root_;
};

TEST_F(PackedOutputTest, TheArchiveHoldsTheBookDeflatedUnderItsName) {
  const std::string expected = PlainBook();
  Process();
  EXPECT_EQ(console_.Captured(), "");
  EXPECT_EQ(report_.BooksDone, 1);
  EXPECT_EQ(test::ListTree(root_ / "out"), (Tree{"Book.UnNotes.fb2.zip"}));
  std::vector<test::ZipEntry> entries = test::ReadZip(root_ / "out/Book.UnNotes.fb2.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].StoredName, "Book.UnNotes.fb2");
  EXPECT_FALSE(entries[0].Utf8Flag);
  EXPECT_EQ(entries[0].CompressType, 8);
  EXPECT_EQ(entries[0].Data, expected);
}

TEST_F(PackedOutputTest, UnderFTheArchiveLiesInTheAuthorFolderAndHoldsTheFileName) {
  options_.NameByMeta = true;
  Process();
  const std::string folder = "И/Иванов Иван/";
  EXPECT_EQ(test::ListTree(root_ / "out"), (Tree{"И/", folder, folder + "Иванов Иван - Packed.UnNotes.fb2.zip"}));
  std::vector<test::ZipEntry> entries = test::ReadZip(root_ / "out/" + folder + "Иванов Иван - Packed.UnNotes.fb2.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].StoredName, "Иванов Иван - Packed.UnNotes.fb2");
  EXPECT_TRUE(entries[0].Utf8Flag);
}

TEST_F(PackedOutputTest, APackingFailureIsOneLineAndTheBookStillCounts) {
  struct Case {
    const char* What;
    bool Folder;  // the archive's place is taken by a folder, else by a text
    const char* Message;
  } cases[] = {{"a folder", true, "Is a directory"}, {"a text", false, "Incomplete Zip File"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string archive = root_ / "out/Book.UnNotes.fb2.zip";
    std::filesystem::remove_all(archive);
    if (c.Folder) {
      test::MakeFolders(archive);
    } else {
      test::WriteFile(archive, "not an archive");
    }
    OutputLedger fresh;
    Committer once{options_, report_, console_, fresh};
    const std::size_t before = console_.Captured().size();
    const int done = report_.BooksDone;
    ProcessBook(once, work_, SourceOnDisk(root_ / "src/Book.fb2"));  // does not raise
    EXPECT_EQ(console_.Captured().substr(before), archive + " zip error : " + c.Message + "\n");
    EXPECT_EQ(report_.ExitStatus, kStatusZipFailed);
    EXPECT_EQ(report_.BooksDone, done + 1);
    EXPECT_EQ(test::ListTree(root_ / "out"), (Tree{c.Folder ? "Book.UnNotes.fb2.zip/" : "Book.UnNotes.fb2.zip"}))
        << "nothing half-written";
  }
  EXPECT_EQ(test::ReadFile(root_ / "out/Book.UnNotes.fb2.zip"), "not an archive");
}

// A new archive is built where the book is worked out, beside its place,
// and the commit only renames it; when the commit finds that place taken
// meanwhile, it updates what is there instead, keeping its members.
TEST_F(PackedOutputTest, ANewArchiveIsBuiltByTheWorkerAndTheCommitOnlyRenamesIt) {
  const std::string archive = root_ / "out/Book.UnNotes.fb2.zip";
  BookResult result = WorkOutBook(options_, work_, SourceOnDisk(root_ / "src/Book.fb2"));
  ASSERT_TRUE(result.Staged);
  EXPECT_EQ(result.StagedFor, archive);
  EXPECT_EQ(test::ListTree(root_ / "out"), (Tree{sys::FileNamePart(result.Staged->Path())})) << "beside its place";
  const std::string staged = test::ReadFile(result.Staged->Path());
  CommitBook(committer_, result);
  EXPECT_EQ(test::ReadFile(archive), staged);
  EXPECT_EQ(test::ListTree(root_ / "out"), (Tree{"Book.UnNotes.fb2.zip"}));

  std::filesystem::remove(archive);
  BookResult late = WorkOutBook(options_, work_, SourceOnDisk(root_ / "src/Book.fb2"));
  ASSERT_TRUE(late.Staged);
  test::WriteZip(archive, {test::ZipMember("other.fb2", "kept")});  // taken before the commit
  OutputLedger fresh;
  Committer once{options_, report_, console_, fresh};
  CommitBook(once, late);
  std::vector<test::ZipEntry> entries = test::ReadZip(archive);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].StoredName, "other.fb2");
  EXPECT_EQ(entries[1].StoredName, "Book.UnNotes.fb2");
  EXPECT_EQ(test::ListTree(root_ / "out"), (Tree{"Book.UnNotes.fb2.zip"})) << "the unused build is gone";

  // An archive already there is left to the commit, which updates it in turn.
  EXPECT_FALSE(WorkOutBook(options_, work_, SourceOnDisk(root_ / "src/Book.fb2")).Staged);
  EXPECT_EQ(console_.Captured(), "");
}

}  // namespace
}  // namespace inkweave
