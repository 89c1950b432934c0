#include "book/packed_save.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "support/test_support.h"
#include "zip_testkit.h"

namespace inkweave {
namespace {

using test::TempFolder;
using Tree = std::vector<std::string>;

class PackedSaveTest : public ::testing::Test {
 protected:
  PackedSaveTest() : console(Console::Capturing()), run(console) {
    run.TempDir = root / "temp/";
    test::MakeFolders(run.TempDir);
    test::MakeFolders(root / "out");
    book.LoadFromBytes(test::SmallBook("Packed"));
  }
  ~PackedSaveTest() override { EXPECT_EQ(test::ListTree(run.TempDir), Tree{}) << "the work folder is gone"; }

  TempFolder root;
  Console console;
  RunState run;
  xml::Document book;
};

TEST_F(PackedSaveTest, TheArchiveHoldsTheBookUnderItsBareNameAndNothingElseIsLeft) {
  const std::string expected = book.SaveToBytes();
  EXPECT_TRUE(SavePacked(run, book, root / "out/Book.UnNotes.fb2.zip", "Book.UnNotes.fb2"));
  EXPECT_EQ(test::ListTree(root / "out"), (Tree{"Book.UnNotes.fb2.zip"}));
  std::vector<test::ZipEntry> entries = test::ReadZip(root / "out/Book.UnNotes.fb2.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].storedName, "Book.UnNotes.fb2");
  EXPECT_EQ(entries[0].compressType, 8);
  EXPECT_EQ(entries[0].data, expected);
  EXPECT_EQ(run.TempSerial, 1);
  EXPECT_EQ(run.ExitStatus, kStatusOk);
  EXPECT_EQ(console.Captured(), "");

  SavePacked(run, book, root / "out/Second.fb2.zip", "Second.fb2");
  EXPECT_EQ(run.TempSerial, 2) << "every packing takes the next number";
  EXPECT_TRUE(test::Exists(root / "out/Second.fb2.zip"));
}

TEST_F(PackedSaveTest, TheArchiveInsideFolderLevelsHoldsTheBookUnderItsFileName) {
  test::MakeFolders(root / "out/И/Иванов Иван");
  SavePacked(run, book, root / "out/И/Иванов Иван/Иванов Иван - Книга.UnNotes.fb2.zip",
             "Иванов Иван - Книга.UnNotes.fb2");
  EXPECT_EQ(test::ListTree(root / "out"),
            (Tree{"И/", "И/Иванов Иван/", "И/Иванов Иван/Иванов Иван - Книга.UnNotes.fb2.zip"}));
  std::vector<test::ZipEntry> entries = test::ReadZip(root / "out/И/Иванов Иван/Иванов Иван - Книга.UnNotes.fb2.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].storedName, "Иванов Иван - Книга.UnNotes.fb2");
  EXPECT_TRUE(entries[0].utf8Flag);
}

TEST_F(PackedSaveTest, APackingFailureIsOneLineAndTheBookStillCounts) {
  test::MakeFolders(root / "out/Folder.fb2.zip");
  test::WriteFile(root / "out/Text.fb2.zip", "not an archive");
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {{"Folder.fb2", "Is a directory"}, {"Text.fb2", "Incomplete Zip File"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console lines = Console::Capturing();
    RunState packing(lines);
    packing.TempDir = run.TempDir;
    EXPECT_FALSE(SavePacked(packing, book, root / "out/" + c.name + ".zip", c.name));  // does not raise
    EXPECT_EQ(lines.Captured(), root / "out/" + c.name + ".zip zip error : " + c.message + "\n");
    EXPECT_EQ(packing.ExitStatus, kStatusZipFailed);
  }
  EXPECT_EQ(test::ListTree(root / "out"), (Tree{"Folder.fb2.zip/", "Text.fb2.zip"})) << "nothing half-written";
  EXPECT_EQ(test::ReadFile(root / "out/Text.fb2.zip"), "not an archive");
}

TEST_F(PackedSaveTest, AWorkFolderThatCannotBeMadeIsReported) {
  std::string kept = run.TempDir;
  test::WriteFile(root / "blocked", "a file where the work folders should go");
  run.TempDir = root / "blocked/";
  EXPECT_FALSE(SavePacked(run, book, root / "out/Book.fb2.zip", "Book.fb2"));
  run.TempDir = kept;
  EXPECT_EQ(console.Captured(), root / "out/Book.fb2.zip zip error : File exists\n");
  EXPECT_EQ(run.ExitStatus, kStatusZipFailed);
  EXPECT_EQ(test::ListTree(root / "out"), Tree{});
}

TEST_F(PackedSaveTest, AFailedSaveIntoTheWorkFolderRaisesForTheBook) {
  std::string tooLong(300, 'x');  // no file system takes a name this long
  EXPECT_THROW(SavePacked(run, book, root / "out/x.zip", tooLong + ".fb2"), EInOutError);
  EXPECT_EQ(console.Captured(), "");
  EXPECT_EQ(run.ExitStatus, kStatusOk);
}

}  // namespace
}  // namespace inkweave
