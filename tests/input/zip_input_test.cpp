#include "input/zip_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "zip_testkit.h"

namespace inkweave {
namespace {

using test::TempFolder;
using test::ZipMember;
using Lines = std::vector<std::string>;

// The order of a run on one thread: every step at once.
struct AtOnce : ResultOrder {
  void InTurn(std::function<void()> step) override { step(); }
  void Settle() override {}
};

// A run with its work folder in a private tree, and handlers that record what
// the walk hands on: every book with the folder its output goes to (without
// an output folder) and the work folders that exist at that moment.
class ZipInputTest : public ::testing::Test {
 protected:
  ZipInputTest() : console_(Console::Capturing()) {
    test::MakeFolders(workspace_.TempDir());
    test::MakeFolders(root_ / "books");
    handlers_.ProcessBook = [this](const BookSource& book) {
      EXPECT_TRUE(book.FromArchive);
      std::string line = "book " + Relative(book.Path) + " to " + Relative(book.BesideFolder + book.StoredFolders);
      for (const std::string& folder : test::ListTree(workspace_.TempDir())) {
        if (folder.back() == '/' && folder.find('/') == folder.size() - 1) line += " " + folder;
      }
      calls_.push_back(line + " | " + test::ReadFile(book.Path));
    };
    handlers_.ProcessZip = [this](const BookSource& archive) {
      calls_.push_back("zip " + Relative(archive.Path));
      ProcessZip(unpacking_, archive, handlers_);
    };
  }

  ~ZipInputTest() override { EXPECT_EQ(test::ListTree(workspace_.TempDir()), Lines{}) << "the work folders are gone"; }

  std::string Relative(const std::string& path) const {
    return path.compare(0, root_.Path().size(), root_.Path()) == 0 ? path.substr(root_.Path().size()) : path;
  }

  TempFolder root_;
  Console console_;
  Workspace workspace_{root_ / "temp/"};
  Report report_;
  AtOnce order_;
  Unpacking unpacking_{workspace_, console_, report_, order_};
  InputHandlers handlers_;
  Lines calls_;
};

TEST_F(ZipInputTest, BooksOfAnArchiveAreWalkedFromTheirOwnWorkFolderUnderTheirStoredFolders) {
  test::WriteZip(root_ / "books/two.zip", {
                                              ZipMember("b.fb2", "B"),
                                              ZipMember("stored/in/a/folder/a.fb2", "A"),
                                              ZipMember("notes.txt", "not a book"),
                                              ZipMember("README", "no full stop"),
                                              ZipMember("ro.fb2", "R").Dos(0x01),
                                          });
  ProcessPath(root_ / "books/", false, handlers_);
  EXPECT_EQ(calls_, (Lines{"zip books/two.zip", "book temp/Tmp1/b.fb2 to books/ Tmp1/ | B",
                           "book temp/Tmp1/ro.fb2 to books/ Tmp1/ | R",
                           "book temp/Tmp1/stored/in/a/folder/a.fb2 to books/stored/in/a/folder/ Tmp1/ | A"}));
  EXPECT_EQ(workspace_.TempSerial(), 1);
  EXPECT_EQ(console_.Captured(), "");
  EXPECT_EQ(report_.ExitStatus, kStatusOk);
}

TEST_F(ZipInputTest, AnArchiveWithoutBooksDoesNothing) {
  test::WriteZip(root_ / "books/empty.zip", {ZipMember("readme.txt", "x")});
  ProcessZip(unpacking_, SourceOnDisk(root_ / "books/empty.zip"), handlers_);
  EXPECT_EQ(calls_, Lines{});
  EXPECT_EQ(console_.Captured(), "");
}

TEST_F(ZipInputTest, AnArchiveInsideAnArchiveGetsTheNextFolderBesideTheOuterOne) {
  test::WriteZip(root_ / "inner.zip", {ZipMember("c.fb2", "C")});
  test::WriteZip(root_ / "books/outer.zip", {
                                                ZipMember("a.fb2", "A"),
                                                ZipMember("sub/inner.zip", test::ReadFile(root_ / "inner.zip")),
                                                ZipMember("z.fb2", "Z"),
                                            });
  ProcessPath(root_ / "books/outer.zip", false, handlers_);
  // The inner archive's books go where its own folder inside the outer one says.
  EXPECT_EQ(calls_,
            (Lines{"zip books/outer.zip", "book temp/Tmp1/a.fb2 to books/ Tmp1/ | A", "zip temp/Tmp1/sub/inner.zip",
                   "book temp/Tmp2/c.fb2 to books/sub/ Tmp1/ Tmp2/ | C", "book temp/Tmp1/z.fb2 to books/ Tmp1/ | Z"}));
}

TEST_F(ZipInputTest, TwoArchivesTakeConsecutiveNumbers) {
  test::WriteZip(root_ / "books/1.zip", {ZipMember("one.fb2", "1")});
  test::WriteZip(root_ / "books/2.zip", {ZipMember("two.fb2", "2")});
  ProcessPath(root_ / "books/", false, handlers_);
  EXPECT_EQ(calls_, (Lines{"zip books/1.zip", "book temp/Tmp1/one.fb2 to books/ Tmp1/ | 1", "zip books/2.zip",
                           "book temp/Tmp2/two.fb2 to books/ Tmp2/ | 2"}));
}

TEST_F(ZipInputTest, AFailedExtractionIsOneLineAndTheRunGoesOn) {
  test::WriteFile(root_ / "books/1-cut.zip", "PK\x03\x04 and then nothing");
  test::WriteZip(root_ / "books/2-good.zip", {ZipMember("good.fb2", "G")});
  report_.ExitStatus = kStatusBookFailed;  // an earlier failure does not stop later archives
  ProcessPath(root_ / "books/", false, handlers_);
  EXPECT_EQ(console_.Captured(), root_ / "books/1-cut.zip unzip error : Incomplete Zip File\n");
  EXPECT_EQ(calls_,
            (Lines{"zip books/1-cut.zip", "zip books/2-good.zip", "book temp/Tmp2/good.fb2 to books/ Tmp2/ | G"}));
  EXPECT_EQ(report_.ExitStatus, kStatusUnzipFailed);
}

TEST_F(ZipInputTest, AWorkFolderThatCannotBeMadeIsReported) {
  test::WriteZip(root_ / "books/a.zip", {ZipMember("a.fb2", "A")});
  Workspace blocked(root_ / "books/a.zip/");  // a file where the folder should be
  Unpacking unpackingThere{blocked, console_, report_, order_};
  ProcessZip(unpackingThere, SourceOnDisk(root_ / "books/a.zip"), handlers_);
  EXPECT_EQ(console_.Captured(), root_ / "books/a.zip unzip error : File exists\n");
  EXPECT_EQ(report_.ExitStatus, kStatusUnzipFailed);
  EXPECT_EQ(calls_, Lines{});
}

TEST_F(ZipInputTest, ArchivePathWithoutAFolderPutsOutputsInTheCurrentFolder) {
  test::WriteZip(root_ / "books/here.zip", {ZipMember("a.fb2", "A")});
  std::string seen;
  handlers_.ProcessBook = [&](const BookSource& book) { seen = book.BesideFolder + book.StoredFolders; };
  // A relative path as the command line gives it; the archive is opened from the current folder.
  std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(root_ / "books");
  ProcessZip(unpacking_, SourceOnDisk("here.zip"), handlers_);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(seen, "./");
}

TEST_F(ZipInputTest, AFailureOfTheWalkStillRemovesTheWorkFolder) {
  test::WriteZip(root_ / "books/a.zip", {ZipMember("a.fb2", "A")});
  handlers_.ProcessBook = [](const BookSource&) { throw std::runtime_error("walk failed"); };
  EXPECT_THROW(ProcessZip(unpacking_, SourceOnDisk(root_ / "books/a.zip"), handlers_), std::runtime_error);
}

}  // namespace
}  // namespace inkweave
