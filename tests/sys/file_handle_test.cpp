// Files opened, read and written through the file handle; a text checked
// against a code set; shell patterns.
#include "sys/file_handle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/test_support.h"
#include "sys/codeset.h"
#include "sys/fs.h"
#include "sys/temporary_file.h"

namespace inkweave::sys {
namespace {

// Checks File, the code set search and the name pattern with small known bytes. Each File test
// works in a TempFolder of its own and reads outcomes from Result values, so an expected failure
// is looked at as an error and not caught. Order matters inside a test: sequential reads share one
// position, and each expected count follows from the reads before it. The last two tests touch no
// file and work from literals alone.
TEST(File, ReadsInPiecesAtOffsetsAndFromTheStartAgain) {
  test::TempFolder folder;
  const std::string path = folder / "a.txt";
  test::WriteFile(path, "0123456789");
  Result<File> opened = File::OpenForReading(path);
  ASSERT_TRUE(opened.Ok()) << opened.Error().Message();
  File& file = opened.Value();
  Result<FileFacts> facts = file.Describe();
  ASSERT_TRUE(facts.Ok());
  EXPECT_TRUE(facts.Value().Regular);
  EXPECT_FALSE(facts.Value().Folder);
  EXPECT_EQ(facts.Value().Size, 10u);

  char buffer[16] = {};
  EXPECT_EQ(file.ReadSome(buffer, 4).ValueOr(0), 4u);
  EXPECT_EQ(std::string_view(buffer, 4), "0123");
  // A read at an offset leaves the position where it was.
  EXPECT_EQ(file.ReadAt(buffer, 16, 7).ValueOr(0), 3u);
  // Sixteen bytes were asked for at offset 7 of a 10-byte file, so the read comes back short, with
  // 3.
  EXPECT_EQ(std::string_view(buffer, 3), "789");
  // The position is still 4, where the first read left it, so 10 - 4 = 6 bytes remain.
  EXPECT_EQ(file.ReadSome(buffer, 16).ValueOr(0), 6u);
  EXPECT_EQ(std::string_view(buffer, 6), "456789");
  // The end of the file is a success with 0 bytes; a failure would show up here as 99.
  EXPECT_EQ(file.ReadSome(buffer, 16).ValueOr(99), 0u);
  ASSERT_TRUE(file.Rewind().Ok());
  EXPECT_EQ(file.ReadSome(buffer, 2).ValueOr(0), 2u);
  EXPECT_EQ(std::string_view(buffer, 2), "01");

  // Opened only for reading: a write fails and says why.
  Result<std::size_t> written = file.WriteAt("x", 1, 0);
  ASSERT_FALSE(written.Ok());
  EXPECT_EQ(written.Error().Message(), "Bad file descriptor");
  EXPECT_TRUE(file.Close().Ok());
  EXPECT_FALSE(file.IsOpen());
}

TEST(File, OpeningSaysWhyItFailsAndFollowsLinksOnlyWhenTold) {
  test::TempFolder folder;
  test::WriteFile(folder / "book.fb2", "text");
  // The link's target is relative, so it is resolved from the folder that holds the link.
  std::filesystem::create_symlink("book.fb2", folder / "link.fb2");
  Result<File> missing = File::OpenForReading(folder / "missing");
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.Error().Kind(), ErrorKind::NotFound);
  EXPECT_TRUE(File::OpenForReading(folder / "link.fb2").Ok());
  Result<File> refused = File::OpenForReading(folder / "link.fb2", Links::Refuse);
  ASSERT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Error().Kind(), ErrorKind::TooManyLinks);

  // A folder opens for reading without an error; only Describe tells it from a file.
  Result<File> opened = File::OpenForReading(folder.Path());
  ASSERT_TRUE(opened.Ok());
  Result<FileFacts> facts = opened.Value().Describe();
  ASSERT_TRUE(facts.Ok());
  EXPECT_TRUE(facts.Value().Folder);
  EXPECT_FALSE(facts.Value().Regular);
}

TEST(File, WritesAtOffsetsAndTellsPermissionsAndTimes) {
  test::TempFolder folder;
  Result<std::unique_ptr<TemporaryFile>> made = TemporaryFile::Create(folder / "new.bin");
  ASSERT_TRUE(made.Ok()) << made.Error().Message();
  TemporaryFile& written = *made.Value();
  File& file = written.Content();
  EXPECT_EQ(file.WriteAt("abcdef", 6, 0).ValueOr(0), 6u);
  // Writing 2 bytes at offset 2 replaces "cd" in place, so the size stays 6.
  EXPECT_EQ(file.WriteAt("XY", 2, 2).ValueOr(0), 2u);
  ASSERT_EQ(::chmod(written.Path().c_str(), 0640), 0);
  // The times are set after the writes, since a later write would move the modification time
  // again.
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, written.Path().c_str(), times, 0), 0);
  Result<FileFacts> facts = file.Describe();
  ASSERT_TRUE(facts.Ok());
  EXPECT_EQ(facts.Value().Permissions, 0640u);
  EXPECT_EQ(facts.Value().Modified, 1000000000);
  EXPECT_EQ(facts.Value().Size, 6u);
  ASSERT_TRUE(written.Close().Ok());
  EXPECT_EQ(test::ReadFile(written.Path()), "abXYef");
  Result<std::string> whole = ReadWholeFile(written.Path());
  ASSERT_TRUE(whole.Ok());
  EXPECT_EQ(whole.Value(), "abXYef");
}

TEST(CodeSet, FindsTheFirstBytesThatAreNoCharacterOfTheCodeSet) {
  struct Case {
    const char* codeSet;
    std::string_view text;
    // The offset of the first bad byte, or nothing when none is reported.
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
  // In "\xd0\xb0\xff" the first two bytes make one UTF-8 character and 0xff can start none, hence
  // 2. An unknown code set reports nothing, whatever the bytes.
  for (const Case& c : cases) {
    EXPECT_EQ(sys::FirstUnreadableBytes(c.text, c.codeSet), c.unreadable) << c.codeSet << " " << c.text;
  }
}

TEST(Pattern, MatchesTheWholeNameWithoutCase) {
  // The star also takes the slash, so one pattern covers a path with folders.
  EXPECT_TRUE(MatchesPatternIgnoringCase("Books/Война.FB2", "*.fb2"));
  EXPECT_TRUE(MatchesPatternIgnoringCase("a/b/c.fb2", "*"));
  EXPECT_FALSE(MatchesPatternIgnoringCase("a.fb2.zip", "*.fb2"));
}

}  // namespace
}  // namespace inkweave::sys
