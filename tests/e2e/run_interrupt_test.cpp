// A run stopped by a signal: it stops between two books (or at the replace
// question), removes its work folder, leaves no half-written book or
// temporary file, and ends by the signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "support/test_support.h"
#include "zip_testkit.h"

namespace inkweave {
namespace {

using namespace std::chrono_literals;
using Tree = std::vector<std::string>;
using test::WaitFor;

// Whether a signal sent to the process waits to be delivered.
bool SignalPending(pid_t pid) {
  std::istringstream status(test::ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
    if (line.find_first_not_of("0 \t", 7) != std::string::npos) return true;
  }
  return false;
}

// The run's folder in the temporary folder and its lock file, without the
// list of folders that the run makes once it stages a book.
std::size_t RunFolderAndLock(const std::string& tmp) {
  std::size_t count = 0;
  for (const std::string& path : test::ListTree(tmp)) count += path.find("/.folders") == std::string::npos;
  return count;
}

class InterruptTest : public ::testing::Test {
 protected:
  InterruptTest() { test::MakeFolders(books_); }
  ~InterruptTest() override {
    if (devnull_ >= 0) ::close(devnull_);
    if (output_ >= 0) ::close(output_);
  }

  // Starts a run on a named pipe as its first book and a real book as its
  // second (or the inputs given instead), and returns once the run has
  // opened the pipe: it is then inside the first book, with its work folder
  // made.
  pid_t StartInsideTheFirstBook(const std::vector<std::string>& after = {}) {
    EXPECT_EQ(::mkfifo(first_.c_str(), 0600), 0);
    test::WriteFile(second_, test::SmallBook("Second"));
    std::vector<std::string> inputs{first_};
    inputs.insert(inputs.end(), after.begin(), after.end());
    if (after.empty()) inputs.push_back(second_);
    pid_t pid = StartWithOutputPipe(inputs, devnull_);
    EXPECT_GT(pid, 0);
    // Blocks until the run opens the pipe to read it.
    writer_ = ::open(first_.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(writer_, 0);
    EXPECT_EQ(RunFolderAndLock(tmp_.Path()), 2u) << "the run's work folder and its lock file are there";
    return pid;
  }

  pid_t StartWithOutputPipe(const std::vector<std::string>& args, int in) {
    int outPipe[2];
    EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
    pid_t pid = test::StartBinary(args, in, outPipe[1], tmp_.Path());
    ::close(outPipe[1]);
    output_ = outPipe[0];
    return pid;
  }

  // Hands the run the first book's text and the end of the pipe.
  void FinishTheFirstBook() {
    std::string book = test::SmallBook("First");
    EXPECT_EQ(::write(writer_, book.data(), book.size()), static_cast<ssize_t>(book.size()));
    ::close(writer_);
  }

  test::TempFolder root_;
  test::TempFolder tmp_;
  std::string books_ = root_ / "books/";
  std::string first_ = books_ + "a.fb2";
  std::string second_ = books_ + "b.fb2";
  int devnull_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int output_ = -1;
  int writer_ = -1;
};

TEST_F(InterruptTest, TheRunStopsAfterTheBookInHandAndEndsByTheSignal) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    pid_t pid = StartInsideTheFirstBook();
    ASSERT_EQ(::kill(pid, signal), 0);
    FinishTheFirstBook();
    EXPECT_EQ(WaitFor(pid), -signal);
    // The book in hand was finished and written whole; the next one was
    // never begun; nothing else is left beside them or in TMPDIR.
    EXPECT_EQ(test::ListTree(books_), (Tree{"a.UnNotes.fb2", "a.fb2", "b.fb2"}));
    EXPECT_NE(test::ReadFile(books_ + "a.UnNotes.fb2").find("</FictionBook>"), std::string::npos);
    EXPECT_EQ(test::ListTree(tmp_.Path()), Tree{}) << "no work folder left";
    ::close(output_);
    output_ = -1;
    std::filesystem::remove_all(books_);
    test::MakeFolders(books_);
  }
}

// Sends SIGINT twice, the second once the first has been taken (two pending
// ones of a kind would merge into one).
void InterruptTwice(pid_t pid) {
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  auto deadline = std::chrono::steady_clock::now() + test::kPatience;
  while (SignalPending(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(::kill(pid, SIGINT), 0);
}

// The temporary files that stand below folder.
std::size_t TemporaryFilesIn(const std::string& folder) {
  std::size_t count = 0;
  for (const std::string& path : test::ListTree(folder)) count += path.find(".inkweave-") != std::string::npos;
  return count;
}

TEST_F(InterruptTest, ASecondSignalEndsTheRunAtOnce) {
  pid_t pid = StartInsideTheFirstBook();
  InterruptTwice(pid);
  EXPECT_EQ(WaitFor(pid), -SIGINT);
  ::close(writer_);
  EXPECT_EQ(test::ListTree(books_), (Tree{"a.fb2", "b.fb2"}));
  // Ended at once, the run could not remove its folder; the next run does.
  EXPECT_EQ(RunFolderAndLock(tmp_.Path()), 2u);
  int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t next = test::StartBinary({}, devnull_, sink, tmp_.Path());
  EXPECT_EQ(WaitFor(next), 0);
  ::close(sink);
  EXPECT_EQ(test::ListTree(tmp_.Path()), Tree{});
}

// With many workers, the books after one still being read are saved into
// temporary files beside their outputs, each waiting for its turn: far more
// of them than workers. A second signal removes every one. The books are more
// than one block of the list of temporary files holds (64), and fewer than the
// run keeps in flight (128).
TEST_F(InterruptTest, ASecondSignalRemovesEveryTemporaryFileInHand) {
  constexpr std::size_t kLaterBooks = 120;
  const std::string later = books_ + "later/";
  for (std::size_t i = 0; i < kLaterBooks; ++i) {
    test::WriteFile(later + std::to_string(1000 + i) + ".fb2", test::SmallBook("Book " + std::to_string(i)));
  }
  ::setenv("INKWEAVE_JOBS", "64", 1);  // for the run started now
  pid_t pid = StartInsideTheFirstBook({later});
  ::unsetenv("INKWEAVE_JOBS");
  // Every later book is worked out while the first waits.
  auto deadline = std::chrono::steady_clock::now() + test::kPatience;
  while (TemporaryFilesIn(later) < kLaterBooks && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(TemporaryFilesIn(later), kLaterBooks);
  InterruptTwice(pid);
  EXPECT_EQ(WaitFor(pid), -SIGINT);
  ::close(writer_);
  EXPECT_EQ(TemporaryFilesIn(later), 0u);
  EXPECT_EQ(test::ListTree(later).size(), kLaterBooks) << "the books alone";
}

// With several workers, archives after the book in hand are unpacked and
// their books worked out meanwhile; a signal finishes that book alone, and
// nothing of the archives is left: no output, no temporary file, no work
// folder.
TEST_F(InterruptTest, BooksOfArchivesWorkedOutMeanwhileAreDroppedWithNothingLeft) {
  const std::string later = books_ + "later/";
  for (int i = 0; i < 12; ++i) {
    test::WriteZip(later + std::to_string(10 + i) + ".fb2.zip", {{"book.fb2", test::SmallBook(std::to_string(i))}});
  }
  test::WriteZip(later + "shelf.zip", {{"one/a.fb2", test::SmallBook("A")}, {"two/b.fb2", test::SmallBook("B")}});
  const Tree before = test::ListTree(later);
  ::setenv("INKWEAVE_JOBS", "4", 1);  // for the run started now
  pid_t pid = StartInsideTheFirstBook({later});
  ::unsetenv("INKWEAVE_JOBS");
  std::this_thread::sleep_for(300ms);  // the workers take the archives' books meanwhile
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  FinishTheFirstBook();
  EXPECT_EQ(WaitFor(pid), -SIGINT);
  EXPECT_TRUE(test::Exists(books_ + "a.UnNotes.fb2"));
  EXPECT_EQ(test::ListTree(later), before);
  EXPECT_EQ(test::ListTree(tmp_.Path()), Tree{}) << "no work folder left";
}

// An archive with two members stored under one path asks on a terminal
// whether to replace the first; a signal while the question waits ends the run
// there, with the archive's work folder gone.
TEST_F(InterruptTest, TheRunEndsAtTheReplaceQuestionWithoutAnAnswer) {
  std::string archive = books_ + "twice.zip";
  test::WriteZip(archive, {{"one/x.fb2", test::SmallBook("One")}, {"one/x.fb2", test::SmallBook("Two")}});
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  pid_t pid = test::StartBinary({archive}, slave, slave, tmp_.Path());  // asked where someone can answer
  ASSERT_GT(pid, 0);
  const std::string question = "Replace existing file one/x.fb2?\r\n";
  std::string out;
  test::ReadUntil(master, question, out);
  ASSERT_NE(out.find(question), std::string::npos) << out;
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  EXPECT_EQ(WaitFor(pid), -SIGINT);
  EXPECT_EQ(test::ListTree(books_), Tree{"twice.zip"});
  EXPECT_EQ(test::ListTree(tmp_.Path()), Tree{}) << "no work folder left";
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace inkweave
