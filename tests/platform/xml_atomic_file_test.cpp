// Whole-or-nothing file writing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/exceptions.h"
#include "support/test_support.h"

namespace inkweave::fs {
namespace {

// Passes on WriteAll's result as the writer's own. WriteFileAtomically takes an error number
// there, as the ENOSPC case below shows.
int WriteText(int fd, const std::string& text) { return WriteAll(fd, text.data(), text.size()); }

TEST(AtomicFile, WritesANewFileAndReplacesAnOldOne) {
  test::TempFolder folder;
  std::string path = folder / "a.txt";
  WriteFileAtomically(path, [](int fd) { return WriteText(fd, "first"); });
  EXPECT_EQ(test::ReadFile(path), "first");
  WriteFileAtomically(path, [](int fd) { return WriteText(fd, "second, longer"); });
  EXPECT_EQ(test::ReadFile(path), "second, longer");
  // The listing also proves that no temporary file stays beside the target.
  EXPECT_EQ(test::ListTree(folder.Path()), std::vector<std::string>{"a.txt"});
}

// A writer can fail in two ways, by returning an error number or by throwing, and both must leave
// the old content.
TEST(AtomicFile, AWriterThatFailsHalfWayLeavesTheOldFile) {
  test::TempFolder folder;
  std::string path = folder / "book.fb2";
  test::WriteFile(path, "the old book");

  try {
    WriteFileAtomically(path, [](int fd) {
      // Some bytes go out before the failure, so writing straight into the target would show as a
      // damaged old book.
      WriteText(fd, "half of the new");
      return ENOSPC;
    });
    // Reached only when nothing was thrown.
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + path + "\". No space left on device");
  }
  // The writer's own exception comes through with its type, not turned into EInOutError.
  EXPECT_THROW(WriteFileAtomically(path,
                                   [](int fd) -> int {
                                     WriteText(fd, "half");
                                     throw std::runtime_error("stopped");
                                   }),
               std::runtime_error);
  EXPECT_EQ(test::ReadFile(path), "the old book");
  EXPECT_EQ(test::ListTree(folder.Path()), std::vector<std::string>{"book.fb2"});
}

// Renaming a new file over the link itself would replace the link and leave the real book old, so
// both ends are checked.
TEST(AtomicFile, ALinkAsTheTargetStaysALinkToTheNewContent) {
  test::TempFolder folder;
  test::MakeFolders(folder / "real");
  test::WriteFile(folder / "real/book.fb2", "old");
  ASSERT_EQ(::symlink((folder / "real/book.fb2").c_str(), (folder / "link.fb2").c_str()), 0);
  WriteFileAtomically(folder / "link.fb2", [](int fd) { return WriteText(fd, "new"); });
  struct stat st;
  // lstat looks at the link itself, where stat would follow it and report a regular file.
  ASSERT_EQ(::lstat((folder / "link.fb2").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::ReadFile(folder / "real/book.fb2"), "new");
  EXPECT_EQ(test::ListTree(folder / "real"), std::vector<std::string>{"book.fb2"});
}

// The path has no folder part, so the folder to write in has to be taken as the current one.
TEST(AtomicFile, ARelativePathWritesBesideTheCurrentFolder) {
  test::TempFolder folder;
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
  WriteFileAtomically("plain.txt", [](int fd) { return WriteText(fd, "x"); });
  // Going back comes before the checks, which use full paths.
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(test::ReadFile(folder / "plain.txt"), "x");
  EXPECT_EQ(test::ListTree(folder.Path()), std::vector<std::string>{"plain.txt"});
}

}  // namespace
}  // namespace inkweave::fs
