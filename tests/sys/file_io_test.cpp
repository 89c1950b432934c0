// Files opened, read and written by descriptor; a text checked against a
// code set; shell patterns.
#include "sys/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/test_support.h"
#include "sys/codeset.h"
#include "sys/fs.h"

namespace inkweave::sys {
namespace {

// Checks the calls that work on a bare descriptor, then the code set search and the name pattern.
// The calls report in different ways: reads and writes return a count or -1 and put the reason in
// error, while DescribeOpenFile returns 0 on success and fills a struct. FileDescriptor holds the
// open file, and Get lends its number to each call. The sequential reads share one position, so
// their order decides the expected counts.
TEST(FileIo, ReadsInPiecesAtOffsetsAndFromTheStartAgain) {
  test::TempFolder folder;
  const std::string path = folder / "a.txt";
  test::WriteFile(path, "0123456789");
  // Starts at -1 so that the 0 expected below proves a successful open sets it.
  int error = -1;
  FileDescriptor file = OpenForReading(path, error);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(error, 0);
  OpenFileFacts facts;
  ASSERT_EQ(DescribeOpenFile(file.Get(), facts), 0);
  EXPECT_TRUE(facts.Regular);
  EXPECT_FALSE(facts.Folder);
  EXPECT_EQ(facts.Size, 10u);

  char buffer[16] = {};
  EXPECT_EQ(ReadSome(file.Get(), buffer, 4, error), 4);
  EXPECT_EQ(std::string_view(buffer, 4), "0123");
  // A read at an offset leaves the position where it was.
  EXPECT_EQ(ReadAt(file.Get(), buffer, 16, 7, error), 3);
  EXPECT_EQ(std::string_view(buffer, 3), "789");
  // ReadAt did not move the position from 4, so the 6 bytes up to the end are left.
  EXPECT_EQ(ReadSome(file.Get(), buffer, 16, error), 6);
  EXPECT_EQ(std::string_view(buffer, 6), "456789");
  // At the end of the file the count is 0, which is distinct from the -1 of a failure.
  EXPECT_EQ(ReadSome(file.Get(), buffer, 16, error), 0);
  ASSERT_TRUE(Rewind(file.Get()));
  EXPECT_EQ(ReadSome(file.Get(), buffer, 2, error), 2);
  EXPECT_EQ(std::string_view(buffer, 2), "01");

  // Opened only for reading: a write fails and says why.
  EXPECT_EQ(WriteAt(file.Get(), "x", 1, 0, error), -1);
  EXPECT_EQ(error, EBADF);
}

TEST(FileIo, OpeningSaysWhyItFailsAndFollowsLinksOnlyWhenTold) {
  test::TempFolder folder;
  test::WriteFile(folder / "book.fb2", "text");
  std::filesystem::create_symlink("book.fb2", folder / "link.fb2");
  int error = 0;
  EXPECT_FALSE(OpenForReading(folder / "missing", error).IsOpen());
  EXPECT_EQ(error, ENOENT);
  EXPECT_TRUE(OpenForReading(folder / "link.fb2", error).IsOpen());
  // With Links::Refuse the link itself is the obstacle, though its target exists and opened just
  // before.
  EXPECT_FALSE(OpenForReading(folder / "link.fb2", error, Links::Refuse).IsOpen());
  EXPECT_EQ(error, ELOOP);

  FileDescriptor opened = OpenForReading(folder.Path(), error);
  OpenFileFacts facts;
  ASSERT_EQ(DescribeOpenFile(opened.Get(), facts), 0);
  EXPECT_TRUE(facts.Folder);
  EXPECT_FALSE(facts.Regular);
}

TEST(FileIo, WritesAtOffsetsAndTellsPermissionsAndTimes) {
  test::TempFolder folder;
  const std::string path = folder / "new.bin";
  int error = 0;
  // O_EXCL makes the open fail if the name is already there, so the size checked later comes from
  // these writes alone.
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(file.IsOpen()) << errno;
  EXPECT_EQ(WriteAt(file.Get(), "abcdef", 6, 0, error), 6);
  EXPECT_EQ(WriteAt(file.Get(), "XY", 2, 2, error), 2);
  // The mode given to open is cut by the umask; fchmod is not, so 0640 can be compared exactly.
  ASSERT_EQ(::fchmod(file.Get(), 0640), 0);
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  // Has to come after the writes, which would set the modification time to now.
  ASSERT_EQ(::futimens(file.Get(), times), 0);
  OpenFileFacts facts;
  ASSERT_EQ(DescribeOpenFile(file.Get(), facts), 0);
  EXPECT_EQ(facts.Permissions, 0640u);
  EXPECT_EQ(facts.Modified, 1000000000);
  EXPECT_EQ(facts.Size, 6u);
  ASSERT_EQ(file.Close(), 0);
  // "XY" written at offset 2 replaced "cd" and left the bytes on either side.
  EXPECT_EQ(test::ReadFile(path), "abXYef");
}

TEST(CodeSet, FindsTheFirstBytesThatAreNoCharacterOfTheCodeSet) {
  struct Case {
    const char* codeSet;
    std::string_view text;
    std::optional<std::size_t> unreadable;
  };
  const Case cases[] = {
      {"ASCII", "plain", std::nullopt},
      {"ASCII", "ab\x80z", 2},
      {"UTF-8", "\xd0\xb0\xff", 2},
      {"UTF-8", "ends within \xd0", std::nullopt},  // cut short, not wrong
      {"CP1251", "\xc0\xe0\xff", std::nullopt},
      {"NO-SUCH-CODE-SET", "\xff", std::nullopt},
  };
  // "ab\x80z" gives 2 because ASCII ends at 0x7f, while in CP1251 the bytes 0xc0, 0xe0 and 0xff
  // are all letters.
  for (const Case& c : cases) {
    EXPECT_EQ(sys::FirstUnreadableBytes(c.text, c.codeSet), c.unreadable) << c.codeSet << " " << c.text;
  }
}

TEST(Pattern, MatchesTheWholeNameWithoutCase) {
  EXPECT_TRUE(MatchesPatternIgnoringCase("Books/Война.FB2", "*.fb2"));
  EXPECT_TRUE(MatchesPatternIgnoringCase("a/b/c.fb2", "*"));
  // The pattern has to reach the end of the name; ".fb2" in the middle is not enough.
  EXPECT_FALSE(MatchesPatternIgnoringCase("a.fb2.zip", "*.fb2"));
}

}  // namespace
}  // namespace inkweave::sys
