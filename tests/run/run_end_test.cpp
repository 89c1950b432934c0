/*
 * Runs RunInkweave in process with book and archive handlers that only record their calls, and
 * checks how a run ends: its console text, its exit code and the inputs it reached. The fixture's
 * Run() builds the handlers, captures the console and checks that the work folder is gone. A test
 * can hang its own action on each book through onBook_, to look into the work folder or to throw.
 * The records pile up over several runs within one test, so a test that compares them run by run
 * clears them in between.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "run/expected_texts.h"
#include "run/run.h"
#include "support/test_support.h"
#include "sys/posix/native.h"

namespace inkweave {
namespace {

// Held as strings because the tests join them with +, which two character arrays do not allow.
const std::string kBanner = test::kExpectedBanner;
const std::string kUsage = test::kExpectedUsage;
const std::string kKeyWait = test::kExpectedKeyWait;

// Runs in process with TMPDIR set to a folder of the test's own, the key
// wait reading /dev/null, and handlers the test gives.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    // Left without a value when TMPDIR was not set, so that TearDown can tell unset from empty.
    // The text is copied, since setenv below may make the old pointer stale.
    if (old != nullptr) oldTmpdir_ = old;
    ::setenv("TMPDIR", tmp_.Path().c_str(), 1);
    // Not a terminal, so the key wait reports its error and returns instead of holding up the
    // tests.
    keyInput_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  void TearDown() override {
    ::close(keyInput_);
    if (oldTmpdir_) {
      ::setenv("TMPDIR", oldTmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // Books whose name holds "bad" fail as the pipeline reports a failure;
  // the others count as done. Every call is recorded, and the exit code
  // kept in exitCode_.
  std::string Run(const std::vector<std::string>& args) {
    RunSeams seams;
    seams.KeyInput = sys::NativeFile::StreamOf(keyInput_);
    // RunInkweave calls this with its own console, report and workspace. The book handler keeps
    // references to them and is therefore good only during the run.
    seams.Handlers = [this](Console& console, Report& report, Workspace& workspace) {
      return InputHandlers{[this, &console, &report, &workspace](const BookSource& book) {
                             const std::string& path = book.Path;
                             // Recorded before onBook_ is called, so a book whose action throws
                             // still shows in calls_.
                             calls_.push_back("book " + Relative(path));
                             // Kept for checks after the run, when the folder itself is gone.
                             tempDirSeen_ = workspace.TempDir();
                             if (onBook_) onBook_(workspace.TempDir(), path);
                             if (path.find("bad") != std::string::npos) {
                               console.WriteLine(Relative(path) + " failed");
                               // Stands for a book's failure that does not end the run: nothing is
                               // thrown, and the next input is still handled.
                               report.ExitStatus = kStatusBookFailed;
                             } else {
                               ++report.BooksDone;
                             }
                           },
                           [this](const BookSource& archive) { calls_.push_back("zip " + Relative(archive.Path)); }};
    };
    Console console = Console::Capturing();
    exitCode_ = RunInkweave(args, console, seams);
    // Checked after every run, however it ended, so nothing else may be put into tmp_ by a test
    // that uses Run().
    EXPECT_EQ(test::ListTree(tmp_.Path()), std::vector<std::string>{}) << "the work folder must be gone";
    return console.Captured();
  }

  // Cuts the books folder off, delimiter included, so the expected calls do not depend on the
  // random folder name. A path outside it stays as it is.
  std::string Relative(const std::string& path) const {
    return path.compare(0, books_.Path().size(), books_.Path()) == 0 ? path.substr(books_.Path().size()) : path;
  }

  test::TempFolder tmp_;    // the system's temporary folder for the run
  test::TempFolder books_;  // inputs
  std::optional<std::string> oldTmpdir_;
  int keyInput_ = -1;
  int exitCode_ = -1;
  std::vector<std::string> calls_;
  std::string tempDirSeen_;
  // Called for each book when set; what it throws goes up through the handler into the run. It
  // stays set until a test replaces it.
  std::function<void(const std::string& tempDir, const std::string& path)> onBook_;
};

// Nothing to do is no failure; inputs that name nothing are, though the
// console shows the same.
TEST_F(RunTest, NothingHandledShowsTheUsageAndWaits) {
  EXPECT_EQ(Run({}), kBanner + kUsage + kKeyWait);
  EXPECT_EQ(exitCode_, kExitSuccess);
  // Switches alone name no input, so this is still nothing to do and a success.
  EXPECT_EQ(Run({"/F", "/r", "/3", "/E"}), kBanner + kUsage + kKeyWait);
  EXPECT_EQ(exitCode_, kExitSuccess);
  // Five inputs that match nothing: a missing file, two unknown switches taken as names, a
  // wildcard and an empty argument.
  EXPECT_EQ(Run({books_ / "missing", "/4", "/X", books_ / "*.fb2", ""}), kBanner + kUsage + kKeyWait);
  EXPECT_EQ(exitCode_, kExitFailure);
  EXPECT_EQ(calls_, std::vector<std::string>{});
}

// A lone --help or --version answers at once: no work folder, no key wait.
TEST_F(RunTest, HelpAndVersionAnswerAlone) {
  // The usage without the key wait after it is what tells this from a run without arguments.
  EXPECT_EQ(Run({"--help"}), kBanner + kUsage);
  EXPECT_EQ(exitCode_, kExitSuccess);
  EXPECT_EQ(Run({"--version"}), kBanner);
  EXPECT_EQ(exitCode_, kExitSuccess);
  EXPECT_EQ(calls_, std::vector<std::string>{});
}

// One failed book is enough for the failure code and the key wait, even when other books were
// done.
TEST_F(RunTest, EndOfRunDependsOnWhatHappened) {
  test::WriteFile(books_ / "good1.fb2", "x");
  test::WriteFile(books_ / "good2.fb2", "x");
  test::WriteFile(books_ / "bad1.fb2", "x");
  test::WriteFile(books_ / "bad2.fb2", "x");
  // All handled: no usage, no key wait.
  EXPECT_EQ(Run({books_ / "good1.fb2", books_ / "good2.fb2"}), kBanner);
  EXPECT_EQ(exitCode_, kExitSuccess);
  // One failure among handled books: no usage, but the key wait.
  EXPECT_EQ(Run({books_ / "bad1.fb2", books_ / "good1.fb2"}), kBanner + "bad1.fb2 failed\n" + kKeyWait);
  EXPECT_EQ(exitCode_, kExitFailure);
  // Every book failed.
  EXPECT_EQ(Run({books_ / "bad1.fb2", books_ / "bad2.fb2"}), kBanner + "bad1.fb2 failed\nbad2.fb2 failed\n" + kKeyWait);
  EXPECT_EQ(exitCode_, kExitFailure);
}

TEST_F(RunTest, InputsAreWalkedInOrderFilesAsTheyAreFoldersWithADelimiter) {
  test::WriteFile(books_ / "a.fb2", "x");
  test::WriteFile(books_ / "shelf/b.fb2", "x");
  test::WriteFile(books_ / "shelf/c.zip", "x");
  test::WriteFile(books_ / "shelf/inner/d.fb2", "x");
  EXPECT_EQ(Run({books_ / "a.fb2", books_ / "shelf", books_ / "a.fb2", books_ / "missing", books_ / "shelf/*"}),
            kBanner);
  EXPECT_EQ(exitCode_, kExitFailure) << "two inputs name nothing";
  EXPECT_EQ(calls_, (std::vector<std::string>{"book a.fb2", "book shelf/b.fb2", "zip shelf/c.zip", "book a.fb2"}));

  // Without this the calls of the first run would stand before those of the second.
  calls_.clear();
  EXPECT_EQ(Run({"/R", books_ / "shelf/"}), kBanner);
  EXPECT_EQ(exitCode_, kExitSuccess);
  // With /R the subfolder's book comes after the files of the folder itself.
  EXPECT_EQ(calls_, (std::vector<std::string>{"book shelf/b.fb2", "zip shelf/c.zip", "book shelf/inner/d.fb2"}));
}

// The first book stands before the bad /O and is still not handled, since all arguments are read
// before any input is walked.
TEST_F(RunTest, AMissingOutputFolderStopsBeforeAnyInput) {
  test::WriteFile(books_ / "a.fb2", "x");
  EXPECT_EQ(Run({books_ / "a.fb2", "/O" + books_ / "missing", books_ / "a.fb2"}),
            kBanner + "Путь к выходным файлам \"" + books_ / "missing" + "\" не найден!\n" + kKeyWait);
  EXPECT_EQ(exitCode_, kExitFailure);
  EXPECT_EQ(calls_, std::vector<std::string>{});
}

TEST_F(RunTest, TheWorkFolderIsPrivateAndGoesInEveryCase) {
  test::WriteFile(books_ / "a.fb2", "x");
  // Looks at the folder while the run is using it; afterwards there would be nothing to examine.
  onBook_ = [](const std::string& tempDir, const std::string&) {
    struct stat st;
    ASSERT_EQ(::stat(tempDir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the owner may read, write or enter it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Leftovers of the walk, a read-only one among them.
    test::WriteFile(tempDir + "Tmp1/inner/book.fb2", "x");
    test::WriteFile(tempDir + "Tmp1/readonly.fb2", "x");
    ::chmod((tempDir + "Tmp1/readonly.fb2").c_str(), 0444);
  };
  EXPECT_EQ(Run({books_ / "a.fb2"}), kBanner);  // Run() checks that nothing is left
  // TMPDIR + "inkweave-" + six random characters + "/".
  EXPECT_EQ(tempDirSeen_.rfind(tmp_ / "inkweave-", 0), 0u) << tempDirSeen_;
  // Six random characters and the delimiter make the 7.
  EXPECT_EQ(tempDirSeen_.size(), (tmp_ / "inkweave-").size() + 7) << tempDirSeen_;
  EXPECT_EQ(tempDirSeen_.back(), '/');

  // Also when the run ends through the run-level handler.
  auto leaveFiles = onBook_;
  // The earlier action is captured by value, because onBook_ itself is being replaced. It leaves
  // its files first and then throws, so the clean-up also has work to do when an exception ends
  // the run.
  onBook_ = [leaveFiles](const std::string& tempDir, const std::string& path) {
    leaveFiles(tempDir, path);
    throw XmlNodeError("Element does not contain a single text node");
  };
  EXPECT_EQ(Run({books_ / "a.fb2"}), kBanner + "EXMLDocError: Element does not contain a single text node\n");
  EXPECT_EQ(exitCode_, kExitFailure);
}

// An exception from a book's handler ends the whole run, unlike a failure noted in the report. The
// line holds a class name and the message: std::bad_alloc gets a fixed text, and
// std::runtime_error goes under the general "Exception".
TEST_F(RunTest, TheRunLevelHandlerReportsOneLineWithoutKeyWait) {
  test::WriteFile(books_ / "a.fb2", "x");
  test::WriteFile(books_ / "b.fb2", "x");
  const struct {
    std::function<void()> Raise;
    std::string Line;
  } cases[] = {
      {[] { throw IoError("Нет места на устройстве"); }, "EInOutError: Нет места на устройстве"},
      {[] { throw std::bad_alloc(); }, "EOutOfMemory: Out of memory"},
      {[] { throw std::runtime_error("odd"); }, "Exception: odd"},
  };
  for (const auto& c : cases) {
    calls_.clear();
    onBook_ = [&c](const std::string&, const std::string&) { c.Raise(); };
    // The folder holds two books, so a run that went on after the first would record b.fb2 as
    // well.
    EXPECT_EQ(Run({books_.Path()}), kBanner + c.Line + "\n");
    EXPECT_EQ(exitCode_, kExitFailure);
    EXPECT_EQ(calls_, std::vector<std::string>{"book a.fb2"}) << "the run ends at the failure";
  }
}

TEST_F(RunTest, AWorkFolderThatCannotBeMadeEndsTheRun) {
  test::WriteFile(books_ / "a.fb2", "x");
  // No folder can be made beneath a regular file. This file lies in tmp_, where Run() expects
  // nothing to be left, so the test sets up its run by itself.
  std::string notAFolder = tmp_ / "file";
  test::WriteFile(notAFolder, "x");
  ::setenv("TMPDIR", notAFolder.c_str(), 1);
  RunSeams seams;
  seams.KeyInput = sys::NativeFile::StreamOf(keyInput_);
  seams.Handlers = [this](Console&, Report&, Workspace&) {
    return InputHandlers{[this](const BookSource& book) { calls_.push_back(book.Path); }, nullptr};
  };
  Console console = Console::Capturing();
  // The /O folder is missing too, but only the work folder's failure is reported.
  EXPECT_EQ(RunInkweave({books_ / "a.fb2", "/Omissing"}, console, seams), kExitFailure);
  std::vector<std::string> lines = test::Lines(console.Captured());
  // The banner, the failure and the three lines of the key wait, the first of them empty.
  ASSERT_EQ(lines.size(), 5u) << console.Captured();
  EXPECT_EQ(lines[0] + "\n", kBanner);
  // Only the start is compared, as the name ends in random characters.
  EXPECT_EQ(lines[1].rfind("Не могу создать " + notAFolder + "/inkweave-", 0), 0u) << lines[1];
  EXPECT_EQ(lines[1].back(), '/');
  EXPECT_EQ(lines[2] + "\n" + lines[3] + "\n" + lines[4] + "\n", kKeyWait);
  EXPECT_EQ(calls_, std::vector<std::string>{});
}

}  // namespace
}  // namespace inkweave
