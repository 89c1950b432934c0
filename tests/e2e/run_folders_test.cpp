// The run's private folder: a run removes the folders that killed runs left
// in the temporary folder, never one whose run still goes on, and two runs
// side by side do not disturb each other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/test_support.h"
#include "zip_testkit.h"

namespace inkweave {
namespace {

using namespace std::chrono_literals;
using Tree = std::vector<std::string>;

void SetModified(const std::string& path, std::time_t when) {
  timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(RunFolders, FoldersOfRunsThatAreGoneAreRemovedAndLiveOnesKept) {
  INKWEAVE_REQUIRE_POSIX("flock locks, permission bits and symbolic links");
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

// The temporary files below folder, by name.
std::vector<std::string> TemporaryFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& path : test::ListTree(folder)) {
    if (path.find(".inkweave-") != std::string::npos) names.push_back(path);
  }
  return names;
}

// A run killed at once (SIGKILL) leaves the books its workers saved beside
// their outputs, named after the run; the next run finds the killed run's
// folder and removes them, and nothing else: not the files of another run,
// nor plain names, nor a link or a folder that has their name.
TEST(RunFolders, TheTemporaryFilesOfAKilledRunAreRemovedByTheNextRun) {
  INKWEAVE_REQUIRE_POSIX("named pipes and symbolic links");
  test::TempFolder tmp;
  test::TempFolder books;
  const std::string pipe = books / "1-pipe.fb2";
  ASSERT_TRUE(test::MakeNamedPipe(pipe));
  const std::string later = books / "later/";
  constexpr std::size_t kLaterBooks = 20;
  for (std::size_t i = 0; i < kLaterBooks; ++i) {
    test::WriteFile(later + std::to_string(10 + i) + ".fb2", test::SmallBook(std::to_string(i)));
  }
  test::WriteFile(books / "victim.txt", "victim");
  test::Child run = test::StartBinary({pipe, later}, {.Tmpdir = tmp.Path(), .Env = {{"INKWEAVE_JOBS", "4"}}});
  ASSERT_TRUE(run.Started());
  test::Stream writer = test::OpenForWriting(pipe);  // the run is inside the pipe now
  ASSERT_TRUE(writer.IsOpen());
  // The later books are worked out and saved beside their outputs while the
  // first one waits.
  const auto deadline = std::chrono::steady_clock::now() + test::Patience();
  while (TemporaryFilesIn(later).size() < kLaterBooks && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(TemporaryFilesIn(later).size(), kLaterBooks);
  ASSERT_TRUE(run.Send(test::Signal::Kill));
  EXPECT_EQ(run.Wait(), test::EndedBy(test::Signal::Kill));
  writer.Close();

  // The files are named after the run's folder.
  const Tree runFolder = test::ListTree(tmp.Path());
  ASSERT_FALSE(runFolder.empty());
  const std::string id = runFolder.front().substr(std::string("inkweave-").size(), 6);
  for (const std::string& name : TemporaryFilesIn(later)) EXPECT_EQ(name.rfind(".inkweave-" + id + "-", 0), 0u) << name;
  // What has a name like theirs, and is not theirs.
  const Tree others{".inkweave-abcdef", ".inkweave-" + id + "-link00", ".inkweave-" + id + "-sub000/",
                    ".inkweave-" + id + "-toolong", ".inkweave-other1-abcdef"};
  ASSERT_EQ(::symlink((books / "victim.txt").c_str(), (later + others[1]).c_str()), 0);
  test::MakeFolders(later + others[2]);
  for (std::size_t i : {0, 3, 4}) test::WriteFile(later + others[i], "not the run's");

  test::RunOptions options;
  options.Env["TMPDIR"] = tmp.Path();
  EXPECT_EQ(test::RunInkweave({}, options).ExitCode, 0);  // a run that only shows the usage
  EXPECT_EQ(test::ListTree(tmp.Path()), Tree{});
  Tree left = TemporaryFilesIn(later);
  Tree expected = others;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(test::ReadFile(books / "victim.txt"), "victim");
  EXPECT_EQ(test::ListTree(later).size(), kLaterBooks + others.size());
}

// A run waits inside its first book, a named pipe, while a second run goes
// through from start to end in the same temporary folder; the first then
// finishes as if alone.
TEST(RunFolders, TwoRunsSideBySideLeaveEachOtherAlone) {
  INKWEAVE_REQUIRE_POSIX("named pipes");
  test::TempFolder tmp;
  test::TempFolder books;
  const std::string pipe = books / "1-pipe.fb2";
  ASSERT_TRUE(test::MakeNamedPipe(pipe));
  test::Child first = test::StartBinary({pipe}, {.Tmpdir = tmp.Path()});
  ASSERT_TRUE(first.Started());
  test::Stream writer = test::OpenForWriting(pipe);  // the first run is inside the pipe now
  ASSERT_TRUE(writer.IsOpen());
  const Tree firstFolder = test::ListTree(tmp.Path());
  ASSERT_EQ(firstFolder.size(), 2u) << "its folder and lock file";

  test::WriteFile(books / "2-book.fb2", test::SmallBook("Second"));
  test::RunOptions options;
  options.Env["TMPDIR"] = tmp.Path();
  test::RunResult second = test::RunInkweave({books / "2-book.fb2"}, options);
  EXPECT_EQ(second.ExitCode, 0);
  EXPECT_EQ(test::ListTree(tmp.Path()), firstFolder) << "the second run removed only its own folder";

  ASSERT_TRUE(test::Write(writer, test::SmallBook("First")));
  writer.Close();
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(test::ListTree(tmp.Path()), Tree{});
  EXPECT_EQ(test::ListTree(books.Path()),
            (Tree{"1-pipe.UnNotes.fb2", "1-pipe.fb2", "2-book.UnNotes.fb2", "2-book.fb2"}));
}

}  // namespace
}  // namespace inkweave
