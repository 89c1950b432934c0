// A run stopped by a signal: it stops between two books (or at the replace
// question), removes its work folder, leaves no half-written book or
// temporary file, and ends by the signal.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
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
using test::Signal;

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

  // Starts a run on a named pipe as its first book (a test that calls it
  // needs named pipes) and a real book as its
  // second (or the inputs given instead), and returns once the run has
  // opened the pipe: it is then inside the first book, with its work folder
  // made. env adds to the run's environment.
  test::Child StartInsideTheFirstBook(const std::vector<std::string>& after = {},
                                      const std::map<std::string, std::string>& env = {}) {
    EXPECT_TRUE(test::MakeNamedPipe(first_));
    test::WriteFile(second_, test::SmallBook("Second"));
    std::vector<std::string> inputs{first_};
    inputs.insert(inputs.end(), after.begin(), after.end());
    if (after.empty()) inputs.push_back(second_);
    output_ = test::MakePipe();
    test::Child run = test::StartBinary(inputs, {.Tmpdir = tmp_.Path(), .Out = &output_.Write, .Env = env});
    output_.Write.Close();
    EXPECT_TRUE(run.Started());
    // Waits until the run opens the pipe to read it.
    writer_ = test::OpenForWriting(first_);
    EXPECT_TRUE(writer_.IsOpen());
    EXPECT_EQ(RunFolderAndLock(tmp_.Path()), 2u) << "the run's work folder and its lock file are there";
    return run;
  }

  // Hands the run the first book's text and the end of the pipe.
  void FinishTheFirstBook() {
    EXPECT_TRUE(test::Write(writer_, test::SmallBook("First")));
    writer_.Close();
  }

  test::TempFolder root_;
  test::TempFolder tmp_;
  std::string books_ = root_ / "books/";
  std::string first_ = books_ + "a.fb2";
  std::string second_ = books_ + "b.fb2";
  test::Pipe output_;
  test::Stream writer_;
};

TEST_F(InterruptTest, TheRunStopsAfterTheBookInHandAndEndsByTheSignal) {
  INKWEAVE_REQUIRE_POSIX("named pipes, and signals to terminate and hang up");
  for (Signal signal : {Signal::Interrupt, Signal::Terminate, Signal::HangUp}) {
    SCOPED_TRACE(test::NameOf(signal));
    test::Child run = StartInsideTheFirstBook();
    ASSERT_TRUE(run.Send(signal));
    FinishTheFirstBook();
    EXPECT_EQ(run.Wait(), test::EndedBy(signal));
    // The book in hand was finished and written whole; the next one was
    // never begun; nothing else is left beside them or in TMPDIR.
    EXPECT_EQ(test::ListTree(books_), (Tree{"a.UnNotes.fb2", "a.fb2", "b.fb2"}));
    EXPECT_NE(test::ReadFile(books_ + "a.UnNotes.fb2").find("</FictionBook>"), std::string::npos);
    EXPECT_EQ(test::ListTree(tmp_.Path()), Tree{}) << "no work folder left";
    output_.Read.Close();
    std::filesystem::remove_all(books_);
    test::MakeFolders(books_);
  }
}

// Interrupts twice, the second time once the first has been taken (two
// waiting at once would count as one).
void InterruptTwice(const test::Child& run) {
  ASSERT_TRUE(run.Send(Signal::Interrupt));
  run.AwaitSignalsTaken();
  ASSERT_TRUE(run.Send(Signal::Interrupt));
}

// The temporary files that stand below folder.
std::size_t TemporaryFilesIn(const std::string& folder) {
  std::size_t count = 0;
  for (const std::string& path : test::ListTree(folder)) count += path.find(".inkweave-") != std::string::npos;
  return count;
}

TEST_F(InterruptTest, ASecondSignalEndsTheRunAtOnce) {
  INKWEAVE_REQUIRE_POSIX("named pipes");
  test::Child run = StartInsideTheFirstBook();
  InterruptTwice(run);
  EXPECT_EQ(run.Wait(), test::EndedBy(Signal::Interrupt));
  writer_.Close();
  EXPECT_EQ(test::ListTree(books_), (Tree{"a.fb2", "b.fb2"}));
  // Ended at once, the run could not remove its folder; the next run does.
  EXPECT_EQ(RunFolderAndLock(tmp_.Path()), 2u);
  EXPECT_EQ(test::StartBinary({}, {.Tmpdir = tmp_.Path()}).Wait(), 0);
  EXPECT_EQ(test::ListTree(tmp_.Path()), Tree{});
}

// With many workers, the books after one still being read are saved into
// temporary files beside their outputs, each waiting for its turn: far more
// of them than workers. A second signal removes every one. The books are more
// than one block of the list of temporary files holds (64), and fewer than the
// run keeps in flight (128).
TEST_F(InterruptTest, ASecondSignalRemovesEveryTemporaryFileInHand) {
  INKWEAVE_REQUIRE_POSIX("named pipes");
  constexpr std::size_t kLaterBooks = 120;
  const std::string later = books_ + "later/";
  for (std::size_t i = 0; i < kLaterBooks; ++i) {
    test::WriteFile(later + std::to_string(1000 + i) + ".fb2", test::SmallBook("Book " + std::to_string(i)));
  }
  test::Child run = StartInsideTheFirstBook({later}, {{"INKWEAVE_JOBS", "64"}});
  // Every later book is worked out while the first waits.
  auto deadline = std::chrono::steady_clock::now() + test::Patience();
  while (TemporaryFilesIn(later) < kLaterBooks && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(TemporaryFilesIn(later), kLaterBooks);
  InterruptTwice(run);
  EXPECT_EQ(run.Wait(), test::EndedBy(Signal::Interrupt));
  writer_.Close();
  EXPECT_EQ(TemporaryFilesIn(later), 0u);
  EXPECT_EQ(test::ListTree(later).size(), kLaterBooks) << "the books alone";
}

// With several workers, archives after the book in hand are unpacked and
// their books worked out meanwhile; a signal finishes that book alone, and
// nothing of the archives is left: no output, no temporary file, no work
// folder.
TEST_F(InterruptTest, BooksOfArchivesWorkedOutMeanwhileAreDroppedWithNothingLeft) {
  INKWEAVE_REQUIRE_POSIX("named pipes");
  const std::string later = books_ + "later/";
  for (int i = 0; i < 12; ++i) {
    test::WriteZip(later + std::to_string(10 + i) + ".fb2.zip", {{"book.fb2", test::SmallBook(std::to_string(i))}});
  }
  test::WriteZip(later + "shelf.zip", {{"one/a.fb2", test::SmallBook("A")}, {"two/b.fb2", test::SmallBook("B")}});
  const Tree before = test::ListTree(later);
  test::Child run = StartInsideTheFirstBook({later}, {{"INKWEAVE_JOBS", "4"}});
  std::this_thread::sleep_for(300ms);  // the workers take the archives' books meanwhile
  ASSERT_TRUE(run.Send(Signal::Interrupt));
  FinishTheFirstBook();
  EXPECT_EQ(run.Wait(), test::EndedBy(Signal::Interrupt));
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
  const test::Terminal terminal = test::OpenTerminal();
  ASSERT_TRUE(terminal.Program.IsOpen());
  // Asked where someone can answer.
  test::Child run =
      test::StartBinary({archive}, {.Tmpdir = tmp_.Path(), .In = &terminal.Program, .Out = &terminal.Program});
  ASSERT_TRUE(run.Started());
  const std::string question = "Replace existing file one/x.fb2?\r\n";
  std::string out;
  test::ReadUntil(terminal.Controller, question, out);
  ASSERT_NE(out.find(question), std::string::npos) << out;
  ASSERT_TRUE(run.Send(Signal::Interrupt));
  EXPECT_EQ(run.Wait(), test::EndedBy(Signal::Interrupt));
  EXPECT_EQ(test::ListTree(books_), Tree{"twice.zip"});
  EXPECT_EQ(test::ListTree(tmp_.Path()), Tree{}) << "no work folder left";
}

}  // namespace
}  // namespace inkweave
