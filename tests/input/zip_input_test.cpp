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
  void Settle() override { ++Settled; }
  int Settled = 0;
};

// A run with its work folder in a private tree, and handlers that record what
// the walk hands on: every book with the folder its output goes to (without
// an output folder) and the work folders that exist at that moment.
class ZipInputTest : public ::testing::Test {
 protected:
  ZipInputTest() : console_(Console::Capturing()) {
    test::MakeFolders(workspace_.TempDir());
    test::MakeFolders(root_ / "books");
    handlers_.ProcessBook = [this](const BookSource& book) { calls_.push_back(Describe(book)); };
    handlers_.ProcessZip = [this](const BookSource& archive) {
      calls_.push_back("zip " + Relative(archive.Path));
      ProcessZip(unpacking_, archive, handlers_);
    };
  }

  // A book handed on, as a run's worker and commit would take it: where it
  // goes without an output folder, where its bytes are read from (memory,
  // or a file in a work folder) and what they are; or the line its failed
  // unpacking wrote.
  std::string Describe(const BookSource& book) {
    EXPECT_TRUE(book.FromArchive);
    EXPECT_TRUE(book.Member);
    std::string line = "book " + Relative(book.Path) + " to " + Relative(book.BesideFolder + book.StoredFolders);
    if (!book.Member->Unpack()) {
      EXPECT_TRUE(book.Member->ReportFailure());
      return line + " | failed";
    }
    EXPECT_FALSE(book.Member->ReportFailure());
    if (const std::string* bytes = book.Member->Bytes()) return line + " | " + *bytes + " in memory";
    const std::string file = book.Member->File();
    EXPECT_EQ(file.compare(0, book.WorkFolder->Folder().size(), book.WorkFolder->Folder()), 0) << file;
    return line + " | " + test::ReadFile(file) + " in " + Relative(book.WorkFolder->Folder());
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
  EXPECT_EQ(calls_, (Lines{"zip books/two.zip", "book temp/Tmp1/b.fb2 to books/ | B in memory",
                           "book temp/Tmp1/ro.fb2 to books/ | R in memory",
                           "book temp/Tmp1/stored/in/a/folder/a.fb2 to books/stored/in/a/folder/ | A in memory"}));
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
  EXPECT_EQ(calls_, (Lines{"zip books/outer.zip", "book temp/Tmp1/a.fb2 to books/ | A in memory",
                           "zip temp/Tmp1/sub/inner.zip", "book temp/Tmp2/c.fb2 to books/sub/ | C in memory",
                           "book temp/Tmp1/z.fb2 to books/ | Z in memory"}));
}

// The walk waits for the books before an archive (settles) only before
// members go to the work folder, whose room it measures as one worker would
// find it: an archive inside an archive goes there, and a book past the
// memory of its archive. Books kept in memory need no wait, whatever archive
// they come from.
TEST_F(ZipInputTest, TheWalkWaitsForTheBooksBeforeAnArchiveOnlyWhereItMust) {
  test::WriteZip(root_ / "inner.zip", {ZipMember("c.fb2", "C"), ZipMember("d.fb2", "D")});
  test::WriteZip(root_ / "books/1-in-memory.zip", {ZipMember("a.fb2", "A"), ZipMember("b.fb2", "B")});
  test::WriteZip(root_ / "books/2-past-memory.zip", {ZipMember("a.fb2", "A"), ZipMember("big.fb2", "BIGG")});
  test::WriteZip(root_ / "books/3-outer.zip", {
                                                  ZipMember("a.fb2", "A"),
                                                  ZipMember("inner.zip", test::ReadFile(root_ / "inner.zip")),
                                              });
  unpacking_.MemberMemory = 3;
  const std::pair<const char*, int> settles[] = {{"1-in-memory.zip", 0}, {"2-past-memory.zip", 1}, {"3-outer.zip", 1}};
  for (const auto& [archive, settled] : settles) {
    order_.Settled = 0;
    ProcessPath(root_ / "books/" + archive, false, handlers_);
    EXPECT_EQ(order_.Settled, settled) << archive;
  }
  EXPECT_EQ(
      calls_,
      (Lines{"zip books/1-in-memory.zip", "book temp/Tmp1/a.fb2 to books/ | A in memory",
             "book temp/Tmp1/b.fb2 to books/ | B in memory", "zip books/2-past-memory.zip",
             "book temp/Tmp2/a.fb2 to books/ | A in memory", "book temp/Tmp2/big.fb2 to books/ | BIGG in temp/Tmp2/",
             "zip books/3-outer.zip", "book temp/Tmp3/a.fb2 to books/ | A in memory", "zip temp/Tmp3/inner.zip",
             "book temp/Tmp4/c.fb2 to books/ | C in memory", "book temp/Tmp4/d.fb2 to books/ | D in memory"}));
}

// Archives inside an archive unpack within the outer archive's bound, not
// each within one of its own: nesting does not multiply it.
TEST_F(ZipInputTest, ArchivesInsideAnArchiveShareItsBound) {
  test::WriteZip(root_ / "in1.zip", {ZipMember("a.fb2", std::string(40u << 20, 'a'))});
  test::WriteZip(root_ / "in2.zip", {ZipMember("b.fb2", std::string(30u << 20, 'b'))});
  test::WriteZip(root_ / "books/outer.zip", {
                                                ZipMember("in1.zip", test::ReadFile(root_ / "in1.zip")),
                                                ZipMember("in2.zip", test::ReadFile(root_ / "in2.zip")),
                                            });
  ProcessPath(root_ / "books/outer.zip", false, handlers_);
  // The second inner archive would unpack within a bound of its own; within
  // the outer one's, what is left is too little, and none of it is handed on.
  ASSERT_EQ(calls_.size(), 4u);
  EXPECT_EQ(calls_[2], "book temp/Tmp2/a.fb2 to books/ | " + std::string(40u << 20, 'a') + " in memory");
  EXPECT_EQ(calls_[3], "zip temp/Tmp1/in2.zip");
  EXPECT_EQ(console_.Captured(), root_ /
                                     "books/outer.zip/in2.zip unzip error : Unpacks to more than 64 MiB, the "
                                     "bound for an archive of this size\n");
}

TEST_F(ZipInputTest, TwoArchivesTakeConsecutiveNumbers) {
  test::WriteZip(root_ / "books/1.zip", {ZipMember("one.fb2", "1")});
  test::WriteZip(root_ / "books/2.zip", {ZipMember("two.fb2", "2")});
  ProcessPath(root_ / "books/", false, handlers_);
  EXPECT_EQ(calls_, (Lines{"zip books/1.zip", "book temp/Tmp1/one.fb2 to books/ | 1 in memory", "zip books/2.zip",
                           "book temp/Tmp2/two.fb2 to books/ | 2 in memory"}));
}

TEST_F(ZipInputTest, AFailedExtractionIsOneLineAndTheRunGoesOn) {
  test::WriteFile(root_ / "books/1-cut.zip", "PK\x03\x04 and then nothing");
  test::WriteZip(root_ / "books/2-good.zip", {ZipMember("good.fb2", "G")});
  report_.ExitStatus = kStatusBookFailed;  // an earlier failure does not stop later archives
  ProcessPath(root_ / "books/", false, handlers_);
  EXPECT_EQ(console_.Captured(), root_ / "books/1-cut.zip unzip error : Incomplete Zip File\n");
  EXPECT_EQ(calls_,
            (Lines{"zip books/1-cut.zip", "zip books/2-good.zip", "book temp/Tmp2/good.fb2 to books/ | G in memory"}));
  EXPECT_EQ(report_.ExitStatus, kStatusUnzipFailed);
}

// Only a member that does not stay in memory needs the work folder; one that
// cannot be made fails that member in its turn.
TEST_F(ZipInputTest, AWorkFolderThatCannotBeMadeIsReported) {
  test::WriteZip(root_ / "books/a.zip", {ZipMember("a.fb2", "A")});
  test::WriteZip(root_ / "books/b.zip", {ZipMember("a.fb2", "A"), ZipMember("b.fb2", "B")});
  Workspace blocked(root_ / "books/a.zip/");  // a file where the folders should be
  Unpacking unpackingThere{blocked, console_, report_, order_};
  unpackingThere.MemberMemory = 0;
  handlers_.ProcessZip = [&](const BookSource& archive) { ProcessZip(unpackingThere, archive, handlers_); };
  ProcessPath(root_ / "books/", false, handlers_);
  EXPECT_EQ(console_.Captured(),
            root_ / "books/a.zip unzip error : File exists\n" + root_ / "books/b.zip unzip error : File exists\n");
  EXPECT_EQ(report_.ExitStatus, kStatusUnzipFailed);
  EXPECT_EQ(calls_, Lines{"book books/a.zip/Tmp1/a.fb2 to books/ | failed"});
}

// The book members of an archive on disk, with those of the archives inside
// it, share its memory, taken in the archive's order; past it, the rest go to
// the archive's work folder, which goes with the last book from it. Each
// archive on disk has memory of its own, whatever the members of others
// still hold.
TEST_F(ZipInputTest, MembersPastTheirArchivesMemoryGoToTheWorkFolder) {
  test::WriteZip(root_ / "inner.zip", {ZipMember("4.fb2", std::string(9, '4')), ZipMember("5.fb2", "5")});
  test::WriteZip(root_ / "books/big.fb2.zip", {ZipMember("big.fb2", std::string(50, 'b'))});
  const std::vector<ZipMember> shelf{ZipMember("1.fb2", std::string(30, '1')), ZipMember("2.fb2", std::string(30, '2')),
                                     ZipMember("3.fb2", "3"), ZipMember("in.zip", test::ReadFile(root_ / "inner.zip"))};
  test::WriteZip(root_ / "books/shelf1.zip", shelf);
  test::WriteZip(root_ / "books/shelf2.zip", shelf);
  std::vector<BookSource> held;  // as books in flight hold their members
  handlers_.ProcessBook = [&](const BookSource& book) {
    calls_.push_back(Describe(book));
    held.push_back(book);
  };
  unpacking_.MemberMemory = 40;
  ProcessPath(root_ / "books/", false, handlers_);
  // Where a shelf's members are: its books in folder, its inner archive's in inner.
  const auto shelfLines = [](const std::string& folder, const std::string& inner) {
    return Lines{"book temp/" + folder + "/1.fb2 to books/ | " + std::string(30, '1') + " in memory",
                 "book temp/" + folder + "/2.fb2 to books/ | " + std::string(30, '2') + " in temp/" + folder + "/",
                 "book temp/" + folder + "/3.fb2 to books/ | 3 in memory",
                 "zip temp/" + folder + "/in.zip",
                 "book temp/" + inner + "/4.fb2 to books/ | 444444444 in memory",
                 "book temp/" + inner + "/5.fb2 to books/ | 5 in temp/" + inner + "/"};
  };
  Lines expected{"zip books/big.fb2.zip",
                 "book temp/Tmp1/big.fb2 to books/ | " + std::string(50, 'b') + " in temp/Tmp1/",
                 "zip books/shelf1.zip"};
  for (const std::string& line : shelfLines("Tmp2", "Tmp3")) expected.push_back(line);
  expected.push_back("zip books/shelf2.zip");
  for (const std::string& line : shelfLines("Tmp4", "Tmp5")) expected.push_back(line);
  EXPECT_EQ(calls_, expected);
  held.clear();
}

// Members whose paths in the work folder would be longer than the system
// takes (a level over 255 bytes, or the whole path) are reported on lines of
// their own, in their turns, and the rest of the archive goes on; a book
// alone in its archive as well. Deep paths within the limits are walked.
TEST_F(ZipInputTest, MembersWithPathsTooLongAreReportedOnTheirOwn) {
  std::string deep;
  for (int i = 0; i < 32700; ++i) deep += "a/";
  std::string withinLimits;
  for (int i = 0; i < 1500; ++i) withinLimits += "d/";
  test::WriteZip(root_ / "books/1-mixed.zip", {
                                                  ZipMember("first.fb2", "1"),
                                                  ZipMember(deep + "x.fb2", "deep"),
                                                  ZipMember(std::string(256, 'n') + "/y.fb2", "long level"),
                                                  ZipMember(std::string(252, 'n') + ".fb2", "long name"),
                                                  ZipMember(std::string(251, 'n') + ".fb2", "255 bytes"),
                                                  ZipMember(withinLimits + "z.fb2", "deep within"),
                                              });
  test::WriteZip(root_ / "books/2-alone.zip", {ZipMember(deep + "x.fb2", "deep")});
  ProcessPath(root_ / "books/", false, handlers_);
  const std::string tooLong = ": File name too long\n";
  EXPECT_EQ(console_.Captured(), root_ / "books/1-mixed.zip unzip error : " + deep + "x.fb2: File name too long\n" +
                                     root_ / "books/1-mixed.zip unzip error : " + std::string(256, 'n') + "/y.fb2" +
                                     tooLong + root_ / "books/1-mixed.zip unzip error : " + std::string(252, 'n') +
                                     ".fb2" + tooLong + root_ / "books/2-alone.zip unzip error : " + deep + "x.fb2" +
                                     tooLong);
  EXPECT_EQ(calls_,
            (Lines{"zip books/1-mixed.zip",
                   "book temp/Tmp1/" + withinLimits + "z.fb2 to books/" + withinLimits + " | deep within in memory",
                   "book temp/Tmp1/first.fb2 to books/ | 1 in memory",
                   "book temp/Tmp1/" + std::string(251, 'n') + ".fb2 to books/ | 255 bytes in memory",
                   "zip books/2-alone.zip"}));
  EXPECT_EQ(report_.ExitStatus, kStatusUnzipFailed);
}

// What the members that go to the work folder write must leave its file
// system its reserve: each takes its room in the archive's order before any
// is unpacked, and the first that finds none fails the archive in its turn;
// members kept in memory take none.
TEST_F(ZipInputTest, MembersForTheWorkFolderTakeItsRoomInTurn) {
  test::WriteZip(root_ / "books/shelf.zip",
                 {ZipMember("1.fb2", std::string(1000, '1')), ZipMember("2.fb2", std::string(1000, '2')),
                  ZipMember("3.fb2", "3"), ZipMember("4.fb2", std::string(1000, '4'))});
  std::vector<std::string> asked;
  unpacking_.DiskSpace = [&](const std::string& folder) {
    asked.push_back(folder);
    return sys::DiskSpace{10000, 2600};  // a reserve of 500 bytes: room for 2100
  };
  unpacking_.MemberMemory = 1;
  ProcessPath(root_ / "books/shelf.zip", false, handlers_);
  EXPECT_EQ(asked, Lines{root_ / "temp/Tmp1/"}) << "measured once, in the archive's work folder";
  EXPECT_EQ(calls_, Lines{"zip books/shelf.zip"});
  EXPECT_EQ(console_.Captured(), root_ /
                                     "books/shelf.zip unzip error : Unpacking would leave less than 500 bytes "
                                     "free where the work folder is\n");
}

// The members of an archive are met in its order and walked in the order of
// the folder they would make: each level's names sorted, a folder's books
// where its name sorts ("a" before "a.fb2"). Two members stored under one
// path leave the later one (the question's default answer), and whatever
// fails stops the archive before any of its books is handed on.
TEST_F(ZipInputTest, MembersAreMetInTheArchivesOrderAndWalkedAsTheirFolder) {
  struct Case {
    const char* name;
    std::vector<ZipMember> members;
    Lines calls;
    std::string console;
  };
  const std::vector<Case> cases = {
      {"order",
       {ZipMember("a.fb2", "1"), ZipMember("a/b.fb2", "2"), ZipMember("B.fb2", "3")},
       {"book temp/Tmp1/B.fb2 to books/ | 3 in memory", "book temp/Tmp1/a/b.fb2 to books/a/ | 2 in memory",
        "book temp/Tmp1/a.fb2 to books/ | 1 in memory"},
       ""},
      {"same path",
       {ZipMember("d/x.fb2", "1"), ZipMember("d\\x.fb2", "2"), ZipMember("../d/x.fb2", "3")},
       {"book temp/Tmp1/d/x.fb2 to books/d/ | 3 in memory"},
       ""},
      {"a file where a folder goes",
       {ZipMember("ok.fb2", "1"), ZipMember("f.t", "x"), ZipMember("f.t/g.fb2", "2")},
       {},
       "unzip error : Not a directory"},
      {"a member over a folder",
       {ZipMember("k.d/x.fb2", "1"), ZipMember("k.d", "x")},
       {},
       "unzip error : Is a directory"},
      {"more than the bound",
       {ZipMember("a.fb2", std::string(40u << 20, 'a')), ZipMember("b.fb2", std::string(30u << 20, 'b'))},
       {},
       "unzip error : Unpacks to more than 64 MiB, the bound for an archive of this size"},
      {"a member whose data runs past its declared size",
       {ZipMember("a.fb2", "1"), ZipMember("lies.fb2", std::string(3000, ' ')).Declaring(1000)},
       {},
       "unzip error : Not a valid zip file!"},
  };
  for (const Case& one : cases) {
    calls_.clear();
    const std::string archive = root_ / "books/case.zip";
    test::WriteZip(archive, one.members);
    Workspace workspace(root_ / "temp/");
    Console console = Console::Capturing();
    Unpacking unpacking{workspace, console, report_, order_};
    handlers_.ProcessZip = [&](const BookSource& source) { ProcessZip(unpacking, source, handlers_); };
    ProcessPath(archive, false, handlers_);
    EXPECT_EQ(calls_, one.calls) << one.name;
    EXPECT_EQ(console.Captured(), one.console.empty() ? "" : archive + " " + one.console + "\n") << one.name;
  }
}

// A damaged member fails its archive: an archive of several hands on none of
// its books; the book alone in an archive is handed on, and its turn says
// the archive does not unpack.
TEST_F(ZipInputTest, ADamagedMemberFailsItsArchive) {
  for (const char* name : {"one.fb2.zip", "two.zip"}) {
    std::vector<ZipMember> members{ZipMember("a.fb2", std::string(1000, 'a')).Stored()};
    if (std::string(name) == "two.zip") members.insert(members.begin(), ZipMember("0.fb2", "fine"));
    test::WriteZip(root_ / ("books/" + std::string(name)), members);
    // A byte of the last member's data changed: its CRC no longer matches.
    std::string bytes = test::ReadFile(root_ / ("books/" + std::string(name)));
    bytes[bytes.find(std::string(1000, 'a')) + 500] = 'b';
    test::WriteFile(root_ / ("books/" + std::string(name)), bytes);
  }
  ProcessPath(root_ / "books/", false, handlers_);
  EXPECT_EQ(calls_, (Lines{"zip books/one.fb2.zip", "book temp/Tmp1/a.fb2 to books/ | failed", "zip books/two.zip"}));
  EXPECT_EQ(console_.Captured(), root_ / "books/one.fb2.zip unzip error : Not a valid zip file!\n" +
                                     root_ / "books/two.zip unzip error : Not a valid zip file!\n");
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
