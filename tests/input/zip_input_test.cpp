#include "input/zip_input.h"

#include <functional>

#include <gtest/gtest.h>

#include <filesystem>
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
  ZipInputTest() : console(Console::Capturing()) {
    test::MakeFolders(workspace.TempDir());
    test::MakeFolders(root / "books");
    handlers.processBook = [this](const BookSource& book) {
      EXPECT_TRUE(book.fromArchive);
      std::string line = "book " + Relative(book.path) + " to " + Relative(book.besideFolder + book.storedFolders);
      for (const std::string& folder : test::ListTree(workspace.TempDir())) {
        if (folder.back() == '/' && folder.find('/') == folder.size() - 1) line += " " + folder;
      }
      calls.push_back(line + " | " + test::ReadFile(book.path));
    };
    handlers.processZip = [this](const BookSource& archive) {
      calls.push_back("zip " + Relative(archive.path));
      ProcessZip(unpacking, archive, handlers);
    };
  }

  ~ZipInputTest() override {
    EXPECT_EQ(test::ListTree(workspace.TempDir()), Lines{}) << "the work folders are gone";
  }

  std::string Relative(const std::string& path) const {
    return path.compare(0, root.Path().size(), root.Path()) == 0 ? path.substr(root.Path().size()) : path;
  }

  TempFolder root;
  Console console;
  Workspace workspace{root / "temp/"};
  Report report;
  AtOnce order;
  Unpacking unpacking{workspace, console, report, order};
  InputHandlers handlers;
  Lines calls;
};

TEST_F(ZipInputTest, BooksOfAnArchiveAreWalkedFromTheirOwnWorkFolderUnderTheirStoredFolders) {
  test::WriteZip(root / "books/two.zip", {
                                             ZipMember("b.fb2", "B"),
                                             ZipMember("stored/in/a/folder/a.fb2", "A"),
                                             ZipMember("notes.txt", "not a book"),
                                             ZipMember("README", "no full stop"),
                                             ZipMember("ro.fb2", "R").Dos(0x01),
                                         });
  ProcessPath(root / "books/", false, handlers);
  EXPECT_EQ(calls, (Lines{"zip books/two.zip", "book temp/Tmp1/b.fb2 to books/ Tmp1/ | B",
                          "book temp/Tmp1/ro.fb2 to books/ Tmp1/ | R",
                          "book temp/Tmp1/stored/in/a/folder/a.fb2 to books/stored/in/a/folder/ Tmp1/ | A"}));
  EXPECT_EQ(workspace.TempSerial(), 1);
  EXPECT_EQ(console.Captured(), "");
  EXPECT_EQ(report.ExitStatus, kStatusOk);
}

TEST_F(ZipInputTest, AnArchiveWithoutBooksDoesNothing) {
  test::WriteZip(root / "books/empty.zip", {ZipMember("readme.txt", "x")});
  ProcessZip(unpacking, SourceOnDisk(root / "books/empty.zip"), handlers);
  EXPECT_EQ(calls, Lines{});
  EXPECT_EQ(console.Captured(), "");
}

TEST_F(ZipInputTest, AnArchiveInsideAnArchiveGetsTheNextFolderBesideTheOuterOne) {
  test::WriteZip(root / "inner.zip", {ZipMember("c.fb2", "C")});
  test::WriteZip(root / "books/outer.zip", {
                                               ZipMember("a.fb2", "A"),
                                               ZipMember("sub/inner.zip", test::ReadFile(root / "inner.zip")),
                                               ZipMember("z.fb2", "Z"),
                                           });
  ProcessPath(root / "books/outer.zip", false, handlers);
  // The inner archive's books go where its own folder inside the outer one says.
  EXPECT_EQ(calls, (Lines{"zip books/outer.zip", "book temp/Tmp1/a.fb2 to books/ Tmp1/ | A",
                          "zip temp/Tmp1/sub/inner.zip", "book temp/Tmp2/c.fb2 to books/sub/ Tmp1/ Tmp2/ | C",
                          "book temp/Tmp1/z.fb2 to books/ Tmp1/ | Z"}));
}

TEST_F(ZipInputTest, TwoArchivesTakeConsecutiveNumbers) {
  test::WriteZip(root / "books/1.zip", {ZipMember("one.fb2", "1")});
  test::WriteZip(root / "books/2.zip", {ZipMember("two.fb2", "2")});
  ProcessPath(root / "books/", false, handlers);
  EXPECT_EQ(calls, (Lines{"zip books/1.zip", "book temp/Tmp1/one.fb2 to books/ Tmp1/ | 1", "zip books/2.zip",
                          "book temp/Tmp2/two.fb2 to books/ Tmp2/ | 2"}));
}

TEST_F(ZipInputTest, AFailedExtractionIsOneLineAndTheRunGoesOn) {
  test::WriteFile(root / "books/1-cut.zip", "PK\x03\x04 and then nothing");
  test::WriteZip(root / "books/2-good.zip", {ZipMember("good.fb2", "G")});
  report.ExitStatus = kStatusBookFailed;  // an earlier failure does not stop later archives
  ProcessPath(root / "books/", false, handlers);
  EXPECT_EQ(console.Captured(), root / "books/1-cut.zip unzip error : Incomplete Zip File\n");
  EXPECT_EQ(calls, (Lines{"zip books/1-cut.zip", "zip books/2-good.zip", "book temp/Tmp2/good.fb2 to books/ Tmp2/ | G"}));
  EXPECT_EQ(report.ExitStatus, kStatusUnzipFailed);
}

TEST_F(ZipInputTest, AWorkFolderThatCannotBeMadeIsReported) {
  test::WriteZip(root / "books/a.zip", {ZipMember("a.fb2", "A")});
  Workspace blocked(root / "books/a.zip/");  // a file where the folder should be
  Unpacking unpackingThere{blocked, console, report, order};
  ProcessZip(unpackingThere, SourceOnDisk(root / "books/a.zip"), handlers);
  EXPECT_EQ(console.Captured(), root / "books/a.zip unzip error : File exists\n");
  EXPECT_EQ(report.ExitStatus, kStatusUnzipFailed);
  EXPECT_EQ(calls, Lines{});
}

TEST_F(ZipInputTest, ArchivePathWithoutAFolderPutsOutputsInTheCurrentFolder) {
  test::WriteZip(root / "books/here.zip", {ZipMember("a.fb2", "A")});
  std::string seen;
  handlers.processBook = [&](const BookSource& book) { seen = book.besideFolder + book.storedFolders; };
  // A relative path as the command line gives it; the archive is opened from the current folder.
  std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(root / "books");
  ProcessZip(unpacking, SourceOnDisk("here.zip"), handlers);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(seen, "./");
}

TEST_F(ZipInputTest, AFailureOfTheWalkStillRemovesTheWorkFolder) {
  test::WriteZip(root / "books/a.zip", {ZipMember("a.fb2", "A")});
  handlers.processBook = [](const BookSource&) { throw std::runtime_error("walk failed"); };
  EXPECT_THROW(ProcessZip(unpacking, SourceOnDisk(root / "books/a.zip"), handlers), std::runtime_error);
}

}  // namespace
}  // namespace inkweave
