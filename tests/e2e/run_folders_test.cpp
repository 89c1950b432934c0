// The run's private folder: a run removes the folders that killed runs left
// in the temporary folder, never one whose run still goes on, and two runs
// side by side do not disturb each other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "child_process.h"
#include "support/test_support.h"
#include "zip_testkit.h"

namespace inkweave {
namespace {

using Tree = std::vector<std::string>;

void SetModified(const std::string& path, std::time_t when) {
  timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(RunFolders, FoldersOfRunsThatAreGoneAreRemovedAndLiveOnesKept) {
  test::TempFolder tmp;
  test::TempFolder books;
  test::WriteFile(books / "a.fb2", test::SmallBook("A"));
  // Killed runs: a lock nobody holds, with what the run had unpacked; and
  // one without a lock file, two days old.
  test::WriteFile(tmp / "inkweave-dead01/.lock", "");
  test::WriteFile(tmp / "inkweave-dead01/Tmp1/sub/book.fb2", "unpacked");
  ::chmod((tmp / "inkweave-dead01/Tmp1/sub/book.fb2").c_str(), 0444);
  test::MakeFolders(tmp / "inkweave-old002");
  SetModified(tmp / "inkweave-old002", std::time(nullptr) - 2 * 24 * 60 * 60);
  // A live run holds its lock; a run that is starting has no lock file yet.
  test::WriteFile(tmp / "inkweave-live03/.lock", "");
  test::WriteFile(tmp / "inkweave-live03/Tmp1/book.fb2", "being read");
  int held = ::open((tmp / "inkweave-live03/.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  test::MakeFolders(tmp / "inkweave-new004");
  // Not the program's: other names, and a link to a dead run's folder.
  test::WriteFile(tmp / "inkweave-test-abcdef/.lock", "");
  test::WriteFile(tmp / "inkweave-toolong1/.lock", "");
  test::WriteFile(tmp / "elsewhere/inkweave-dead05/.lock", "");
  ASSERT_EQ(::symlink((tmp / "elsewhere/inkweave-dead05").c_str(), (tmp / "inkweave-link06").c_str()), 0);

  test::RunOptions options;
  options.Env["TMPDIR"] = tmp.Path();
  test::RunResult result = test::RunInkweave({books / "a.fb2"}, options);
  EXPECT_EQ(result.ExitCode, 0);
  ::close(held);

  EXPECT_EQ(test::ListTree(tmp.Path()),
            (Tree{"elsewhere/", "elsewhere/inkweave-dead05/", "elsewhere/inkweave-dead05/.lock", "inkweave-link06",
                  "inkweave-live03/", "inkweave-live03/.lock", "inkweave-live03/Tmp1/", "inkweave-live03/Tmp1/book.fb2",
                  "inkweave-new004/", "inkweave-test-abcdef/", "inkweave-test-abcdef/.lock", "inkweave-toolong1/",
                  "inkweave-toolong1/.lock"}));
}

// A run waits inside its first book, a named pipe, while a second run goes
// through from start to end in the same temporary folder; the first then
// finishes as if alone.
TEST(RunFolders, TwoRunsSideBySideLeaveEachOtherAlone) {
  test::TempFolder tmp;
  test::TempFolder books;
  const std::string pipe = books / "1-pipe.fb2";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t first = test::StartBinary({pipe}, devnull, devnull, tmp.Path());
  ASSERT_GT(first, 0);
  int writer = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);  // the first run is inside the pipe now
  ASSERT_GE(writer, 0);
  const Tree firstFolder = test::ListTree(tmp.Path());
  ASSERT_EQ(firstFolder.size(), 2u) << "its folder and lock file";

  test::WriteFile(books / "2-book.fb2", test::SmallBook("Second"));
  test::RunOptions options;
  options.Env["TMPDIR"] = tmp.Path();
  test::RunResult second = test::RunInkweave({books / "2-book.fb2"}, options);
  EXPECT_EQ(second.ExitCode, 0);
  EXPECT_EQ(test::ListTree(tmp.Path()), firstFolder) << "the second run removed only its own folder";

  const std::string book = test::SmallBook("First");
  ASSERT_EQ(::write(writer, book.data(), book.size()), static_cast<ssize_t>(book.size()));
  ::close(writer);
  EXPECT_EQ(test::WaitFor(first), 0);
  ::close(devnull);
  EXPECT_EQ(test::ListTree(tmp.Path()), Tree{});
  EXPECT_EQ(test::ListTree(books.Path()),
            (Tree{"1-pipe.UnNotes.fb2", "1-pipe.fb2", "2-book.UnNotes.fb2", "2-book.fb2"}));
}

}  // namespace
}  // namespace inkweave
