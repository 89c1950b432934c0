#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "support/test_support.h"
#include "sys/atomic_file.h"
#include "zip/archive.h"
#include "zip_testkit.h"

namespace inkweave::zip {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::ZipEntry;

using Tree = std::vector<std::string>;
using DateTime = std::array<int, 6>;

time_t LocalTime(const DateTime& t) {
  tm local{};
  local.tm_year = t[0] - 1900, local.tm_mon = t[1] - 1, local.tm_mday = t[2];
  local.tm_hour = t[3], local.tm_min = t[4], local.tm_sec = t[5], local.tm_isdst = -1;
  return std::mktime(&local);
}

// Writes a file and gives it a modification time.
std::string BookFile(const TempFolder& dir, const std::string& name, const std::string& data, const DateTime& time) {
  std::string path = dir / ("work/" + name);
  test::WriteFile(path, data);
  timespec times[2] = {{LocalTime(time), 0}, {LocalTime(time), 0}};
  EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  return path;
}

// Packs the file's bytes as a worker does and puts them into the archive
// under the file's name and time, as the commit does.
AddOutcome AddFileToArchive(const std::string& archive, const std::string& file) {
  struct stat st;
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  return AddPackedBook(archive, PackBook(ReadFile(file)), file.substr(file.rfind('/') + 1), st.st_mtime);
}

bool UnzipAccepts(const std::string& archive) { return test::RunProgram({"unzip", "-tq", archive}).ExitCode == 0; }

TEST(ZipUpdate, ANewArchiveHoldsTheFileDeflatedUnderItsBareName) {
  TempFolder dir;
  std::string book = test::SmallBook("Deflated") + std::string(4000, ' ');
  std::string file = BookFile(dir, "Book.UnNotes.fb2", book, {2022, 6, 1, 12, 0, 7});
  std::string archive = dir / "out/Book.UnNotes.fb2.zip";
  test::MakeFolders(dir / "out");
  EXPECT_EQ(AddFileToArchive(archive, file), AddOutcome::Added);

  EXPECT_TRUE(UnzipAccepts(archive));
  std::vector<ZipEntry> entries = test::ReadZip(archive);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].StoredName, "Book.UnNotes.fb2");
  EXPECT_FALSE(entries[0].Utf8Flag);
  EXPECT_EQ(entries[0].CompressType, 8);
  EXPECT_EQ(entries[0].Data, book);
  EXPECT_EQ(entries[0].DateTime, (DateTime{2022, 6, 1, 12, 0, 6})) << "zip times step by two seconds";
  EXPECT_EQ(test::ListTree(dir / "out"), (Tree{"Book.UnNotes.fb2.zip"})) << "no temporary file left";
}

// Every non-ASCII name goes as UTF-8 with the flag that says so, which every
// tool on every system reads alike; ASCII names go without it, and bytes that
// are not UTF-8 go as they are, unflagged.
TEST(ZipUpdate, NonAsciiNamesGoInFlaggedUtf8) {
  struct Case {
    const char* Name;
    bool Flagged;
  } cases[] = {
      {"Book.fb2", false},  {"Книга, том 2.fb2", true},          {"Ёжик №3.fb2", true}, {"Ελληνικά.fb2", true},
      {"Müller.fb2", true}, {"\xCA\xED\xE8\xE3\xE0.fb2", false},  // a windows-1251 file name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFolder dir;
    std::string file = BookFile(dir, c.Name, "book", {2022, 6, 1, 12, 0, 0});
    std::string archive = dir / "named.zip";
    AddFileToArchive(archive, file);
    std::vector<ZipEntry> entries = test::ReadZip(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Utf8Flag, c.Flagged);
    EXPECT_EQ(entries[0].StoredName, c.Name);

    // And a flagged name comes back whole when the archive is read again.
    if (!c.Flagged) continue;
    const std::vector<ListedMember> listed = ListMembers(archive);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Target, c.Name);
    MemberUnpacking inMemory;
    inMemory.MemoryLimit = 1024;
    const UnpackedMember back = UnpackMember(archive, listed[0], inMemory);
    EXPECT_FALSE(back.Failure);
    EXPECT_EQ(back.Bytes, "book");
  }
}

// The member of the book's name always takes the new book, whatever the
// stored dates say; every other member stays.
TEST(ZipUpdate, AStoredMemberIsReplacedWhateverItsDateAndOthersStay) {
  const DateTime stored{2020, 1, 1, 10, 0, 10};
  struct Case {
    const char* What;
    std::string Name;
    DateTime FileTime;
    AddOutcome Outcome;
  } cases[] = {
      {"older", "Book.fb2", {2020, 1, 1, 10, 0, 8}, AddOutcome::Replaced},
      {"the same two-second step", "Book.fb2", {2020, 1, 1, 10, 0, 11}, AddOutcome::Replaced},
      {"newer", "Book.fb2", {2020, 1, 1, 10, 0, 12}, AddOutcome::Replaced},
      {"newer, under a CP866 name", "Книга.fb2", {2021, 1, 1, 0, 0, 0}, AddOutcome::Replaced},
      {"another name", "New.fb2", {2019, 1, 1, 0, 0, 0}, AddOutcome::Added},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TempFolder dir;
    std::string archive = dir / "Book.fb2.zip";
    test::WriteZip(archive, {
                                test::ZipMember("Book.fb2", "old book").Time(stored),
                                test::ZipMember("", "old cyrillic").Raw(test::PythonCp866("Книга.fb2")).Time(stored),
                                test::ZipMember("someone's notes.txt", "keep me").Time(stored),
                            });
    ::chmod(archive.c_str(), 0640);
    std::string file = BookFile(dir, c.Name, "new book", c.FileTime);

    EXPECT_EQ(AddFileToArchive(archive, file), c.Outcome);

    std::vector<ZipEntry> entries = test::ReadZip(archive);
    EXPECT_TRUE(UnzipAccepts(archive));
    ASSERT_EQ(entries.size(), c.Outcome == AddOutcome::Added ? 4u : 3u);
    EXPECT_EQ(entries[2].StoredName, "someone's notes.txt");
    EXPECT_EQ(entries[2].Data, "keep me");
    const std::string storedTarget = test::PythonCp866(c.Name);
    for (const ZipEntry& entry : entries) {
      bool isTarget = entry.StoredName == storedTarget;
      if (isTarget) {
        EXPECT_EQ(entry.Data, "new book");
        DateTime atZipResolution = c.FileTime;
        atZipResolution[5] -= atZipResolution[5] % 2;
        EXPECT_EQ(entry.DateTime, atZipResolution);
      } else if (entry.StoredName != "someone's notes.txt") {
        EXPECT_EQ(entry.Data.substr(0, 4), "old ");
      }
    }
    struct stat st;
    ASSERT_EQ(::stat(archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the updated archive keeps its permissions";
    EXPECT_EQ(test::ListTree(dir.Path()), (Tree{"Book.fb2.zip", "work/", "work/" + c.Name})) << "no temporary file";
  }
}

// A link where the archive goes is replaced by a new archive; the file it
// led to is neither read into the new archive nor written.
TEST(ZipUpdate, ALinkAtTheArchivePathIsReplacedByANewArchive) {
  TempFolder dir;
  test::WriteZip(dir / "elsewhere.zip", {test::ZipMember("Other.fb2", "someone else's")});
  const std::string before = ReadFile(dir / "elsewhere.zip");
  ASSERT_EQ(::symlink("elsewhere.zip", (dir / "Book.fb2.zip").c_str()), 0);
  std::string file = BookFile(dir, "Book.fb2", "new book", {2024, 1, 1, 0, 0, 0});
  EXPECT_EQ(AddFileToArchive(dir / "Book.fb2.zip", file), AddOutcome::Added);
  struct stat st;
  ASSERT_EQ(::lstat((dir / "Book.fb2.zip").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  std::vector<ZipEntry> entries = test::ReadZip(dir / "Book.fb2.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Data, "new book");
  EXPECT_EQ(ReadFile(dir / "elsewhere.zip"), before);
}

// The new archive is written into the temporary file the program made and
// lists, for a second signal to remove, and not into a file of libzip's own:
// the file that takes the archive's place is that very file, nothing else is
// made beside it, and the archive is only read until then.
TEST(ZipUpdate, TheNewArchiveIsWrittenIntoTheProgramsOwnTemporaryFile) {
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "an archive updated" : "a new archive");
    TempFolder dir;
    const std::string archive = dir / "out/Book.fb2.zip";
    test::MakeFolders(dir / "out");
    if (existed) test::WriteZip(archive, {test::ZipMember("Other.fb2", "kept")});
    const std::string before = existed ? ReadFile(archive) : "";

    UpdatedArchive updated = BuildUpdatedArchive(archive, PackBook("new book"), "Book.fb2", std::time(nullptr));
    const std::string made = updated.File->Path().substr(updated.File->Path().rfind('/') + 1);
    EXPECT_EQ(made.rfind(".inkweave-", 0), 0u) << made;
    EXPECT_EQ(test::ListTree(dir / "out"), existed ? (Tree{made, "Book.fb2.zip"}) : (Tree{made}));
    EXPECT_EQ(existed ? ReadFile(archive) : "", before) << "the archive is only read";
    struct stat written;
    ASSERT_EQ(::stat(updated.File->Path().c_str(), &written), 0);

    sys::CommitWrittenFile(*updated.File, archive);
    struct stat placed;
    ASSERT_EQ(::stat(archive.c_str(), &placed), 0);
    EXPECT_EQ(placed.st_ino, written.st_ino) << "the archive in place is the file the program made";
    EXPECT_EQ(test::ListTree(dir / "out"), (Tree{"Book.fb2.zip"}));
    EXPECT_EQ(test::ReadZip(archive).size(), existed ? 2u : 1u);
  }
}

// A process limit on file sizes makes the write of the new archive fail half
// way, for root as for anyone.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

TEST(ZipUpdate, AFailedUpdateLeavesTheOldArchiveWhole) {
  TempFolder dir;
  std::string archive = dir / "out/Book.fb2.zip";
  test::WriteZip(archive, {test::ZipMember("Book.fb2", "old book").Time({2020, 1, 1, 0, 0, 0})});
  const std::string before = ReadFile(archive);
  std::mt19937 random(7);
  std::string noise(200000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string file = BookFile(dir, "Book.fb2", noise, {2024, 1, 1, 0, 0, 0});
  try {
    FileSizeLimit limit(50000);
    AddFileToArchive(archive, file);
    ADD_FAILURE() << "no failure";
  } catch (const Error& e) {
    EXPECT_STREQ(e.Label(), "EInOutError");
    EXPECT_EQ(e.Message(), "File too large");
  }
  EXPECT_EQ(ReadFile(archive), before);
  EXPECT_EQ(test::ListTree(dir / "out"), (Tree{"Book.fb2.zip"})) << "no temporary file left";
}

TEST(ZipUpdate, AnArchivePathThatHoldsNoArchiveIsLeftAlone) {
  TempFolder dir;
  std::string file = BookFile(dir, "Book.fb2", "book", {2024, 1, 1, 0, 0, 0});
  test::WriteFile(dir / "out/text.zip", "not an archive at all");
  test::MakeFolders(dir / "out/folder.zip");
  struct Case {
    std::string Archive;
    const char* ClassName;
    const char* Message;
  } cases[] = {
      {dir / "out/text.zip", "EIncompleteZip", "Incomplete Zip File"},
      {dir / "out/folder.zip", "EInOutError", "Is a directory"},
      {dir / "no-such-folder/Book.fb2.zip", "EInOutError", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Archive);
    try {
      AddFileToArchive(c.Archive, file);
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      EXPECT_STREQ(e.Label(), c.ClassName);
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  EXPECT_EQ(ReadFile(dir / "out/text.zip"), "not an archive at all");
  EXPECT_EQ(test::ListTree(dir / "out"), (Tree{"folder.zip/", "text.zip"}));
}

}  // namespace
}  // namespace inkweave::zip
