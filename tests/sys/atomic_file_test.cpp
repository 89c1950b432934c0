// Whole-or-nothing file writing.
#include "sys/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/exceptions.h"
#include "support/test_support.h"
#include "sys/temporary_file.h"

namespace inkweave::sys {
namespace {

Status WriteText(File& file, const std::string& text) { return file.WriteAll(text); }

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

TEST(AtomicFile, WritesANewFileAndReplacesAnOldOne) {
  test::TempFolder folder;
  std::string path = folder / "a.txt";
  WriteFileAtomically(path, [](File& file) { return WriteText(file, "first"); });
  EXPECT_EQ(test::ReadFile(path), "first");
  WriteFileAtomically(path, [](File& file) { return WriteText(file, "second, longer"); });
  EXPECT_EQ(test::ReadFile(path), "second, longer");
  EXPECT_EQ(test::ListTree(folder.Path()), std::vector<std::string>{"a.txt"});
}

TEST(AtomicFile, AWriterThatFailsHalfWayLeavesTheOldFile) {
  test::TempFolder folder;
  std::string path = folder / "book.fb2";
  test::WriteFile(path, "the old book");

  try {
    WriteFileAtomically(path, [](File& file) -> Status {
      (void)WriteText(file, "half of the new");
      return SystemError(ErrorKind::NoSpace);
    });
    ADD_FAILURE();
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + path + "\". No space left on device");
  }
  EXPECT_THROW(WriteFileAtomically(path,
                                   [](File& file) -> Status {
                                     (void)WriteText(file, "half");
                                     throw std::runtime_error("stopped");
                                   }),
               std::runtime_error);
  EXPECT_EQ(test::ReadFile(path), "the old book");
  EXPECT_EQ(test::ListTree(folder.Path()), std::vector<std::string>{"book.fb2"});
}

// A file written in full and closed, as an output waiting for its turn is,
// is opened again by its name to take a replaced file's permissions and be
// flushed; a new file needs neither. A link at the target is still replaced.
TEST(AtomicFile, AClosedFileTakesItsPlaceLikeAnOpenOne) {
  test::TempFolder folder;
  test::WriteFile(folder / "old.txt", "old");
  ::chmod((folder / "old.txt").c_str(), 0640);
  test::WriteFile(folder / "real.txt", "real");
  ASSERT_EQ(::symlink((folder / "real.txt").c_str(), (folder / "link.txt").c_str()), 0);
  for (const char* name : {"old.txt", "new.txt", "link.txt"}) {
    std::unique_ptr<TemporaryFile> written =
        WriteBeside(folder / name, [](File& file) { return WriteText(file, "new"); });
    ASSERT_TRUE(written->Close().Ok());
    CommitWrittenFile(*written, folder / name);
    EXPECT_EQ(test::ReadFile(folder / name), "new") << name;
  }
  struct stat st;
  ASSERT_EQ(::stat((folder / "old.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(::lstat((folder / "link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(test::ReadFile(folder / "real.txt"), "real");
  EXPECT_EQ(test::ListTree(folder.Path()), (std::vector<std::string>{"link.txt", "new.txt", "old.txt", "real.txt"}));
}

// A link at the target is replaced by the new file: what it led to is never
// opened for writing, wherever it is.
TEST(AtomicFile, ALinkAsTheTargetIsReplacedAndWhatItLedToStays) {
  test::TempFolder folder;
  test::MakeFolders(folder / "real");
  test::WriteFile(folder / "real/book.fb2", "old");
  ::chmod((folder / "real/book.fb2").c_str(), 0600);
  ASSERT_EQ(::symlink((folder / "real/book.fb2").c_str(), (folder / "link.fb2").c_str()), 0);
  ASSERT_EQ(::symlink((folder / "nowhere").c_str(), (folder / "dangling.fb2").c_str()), 0);
  for (const char* name : {"link.fb2", "dangling.fb2"}) {
    WriteFileAtomically(folder / name, [](File& file) { return WriteText(file, "new"); });
    struct stat st;
    ASSERT_EQ(::lstat((folder / name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~CurrentUmask()) << "the usual permissions, not those of the file it led to";
    EXPECT_EQ(test::ReadFile(folder / name), "new");
  }
  EXPECT_EQ(test::ReadFile(folder / "real/book.fb2"), "old");
  EXPECT_EQ(test::ListTree(folder.Path()),
            (std::vector<std::string>{"dangling.fb2", "link.fb2", "real/", "real/book.fb2"}));
}

// The temporary file has a short name of its own, so a target whose name is
// as long as names may be is written all the same.
TEST(AtomicFile, ATargetNameOf255BytesIsWritten) {
  test::TempFolder folder;
  const std::string name = std::string(243, 'a') + ".UnNotes.fb2";
  WriteFileAtomically(folder / name, [](File& file) { return WriteText(file, "first"); });
  WriteFileAtomically(folder / name, [](File& file) { return WriteText(file, "second"); });
  EXPECT_EQ(test::ReadFile(folder / name), "second");
  EXPECT_EQ(test::ListTree(folder.Path()), std::vector<std::string>{name});
}

TEST(AtomicFile, ARelativePathWritesBesideTheCurrentFolder) {
  test::TempFolder folder;
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
  WriteFileAtomically("plain.txt", [](File& file) { return WriteText(file, "x"); });
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(test::ReadFile(folder / "plain.txt"), "x");
  EXPECT_EQ(test::ListTree(folder.Path()), std::vector<std::string>{"plain.txt"});
}

// A process ended at once by a second signal removes its temporary files
// first, though other threads are making and dropping them that moment: none
// is made just after the removal and left behind; and however many files
// the threads hold, many more than any fixed list would take, it removes
// them all (the list growing under it). Each round is a process of its own,
// since the removal is for a process about to end.
TEST(TemporaryFiles, TheRemovalAtTheEndLeavesNoneBehind) {
  struct Case {
    const char* What;
    int Threads;
    int HeldByEach;  // files each thread holds before it goes on making and dropping more
    int Rounds;
    int PauseStep;  // microseconds added to the pause before the removal, round by round
  } cases[] = {
      {"threads making and dropping files", 3, 0, 40, 50},
      {"hundreds of files in hand", 4, 60, 5, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    test::TempFolder folder;
    const std::string target = folder / "book.fb2";
    for (int round = 0; round < c.Rounds; ++round) {
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        std::atomic<int> holding{0};
        std::vector<std::thread> makers;
        for (int i = 0; i < c.Threads; ++i) {
          makers.emplace_back([&] {
            std::vector<std::unique_ptr<TemporaryFile>> held;
            for (int n = 0; n < c.HeldByEach; ++n) {
              Result<std::unique_ptr<TemporaryFile>> made = TemporaryFile::Create(target);
              if (made) held.push_back(std::move(made).Value());
            }
            Result<std::unique_ptr<TemporaryFile>> first = TemporaryFile::Create(target);
            ++holding;
            for (;;) Result<std::unique_ptr<TemporaryFile>> passing = TemporaryFile::Create(target);
          });
        }
        while (holding < c.Threads) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(round * c.PauseStep));
        RemoveTemporaryFilesNow();
        ::_exit(0);  // as the signal's default action ends it: the makers with it
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      ASSERT_EQ(test::ListTree(folder.Path()).size(), 0u) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace inkweave::sys
