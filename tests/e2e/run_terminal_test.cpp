// The built binary on a pseudo-terminal (its standard input and output, as
// in an interactive shell), with its output redirected, and with a standard
// output that cannot be written.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/test_support.h"

namespace inkweave {
namespace {

using namespace std::chrono_literals;
using test::Signal;

// The terminal ends each line with CR LF.
const char kPrompt[] = "Нажмите любую клавишу\r\n";

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(terminal_.Program.IsOpen());
    ASSERT_TRUE(test::MakeSettingsUncommon(terminal_));
    original_ = test::SettingsOf(terminal_);
  }

  // Starts the binary on the terminal and returns once it waits for a key:
  // the prompt is out and the terminal has left line mode.
  test::Child StartAndAwaitTheWait() {
    test::Child run =
        test::StartBinary({}, {.Tmpdir = tmp_.Path(), .In = &terminal_.Program, .Out = &terminal_.Program});
    out_.clear();
    test::ReadUntil(terminal_.Controller, kPrompt, out_);
    EXPECT_NE(out_.find(kPrompt), std::string::npos) << out_;
    EXPECT_TRUE(AwaitLineMode(run, false)) << "the wait never switched the terminal";
    return run;
  }

  // Waits until the terminal is in line mode with echo (or, for false,
  // without either), or the child has ended. Whether it got there.
  bool AwaitLineMode(const test::Child& run, bool lineMode) {
    auto deadline = std::chrono::steady_clock::now() + test::Patience();
    test::TerminalSettings now = test::SettingsOf(terminal_);
    while (now.LineMode != lineMode && !run.HasEnded() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
      now = test::SettingsOf(terminal_);
    }
    return now.LineMode == lineMode && now.Echo == lineMode;
  }

  test::TempFolder tmp_;
  const test::Terminal terminal_ = test::OpenTerminal();
  test::TerminalSettings original_;
  std::string out_;
};

TEST_F(TerminalTest, AKeyEndsTheWaitAndTheSettingsComeBack) {
  // Typed before the wait: discarded, so it does not end the wait.
  ASSERT_TRUE(test::Write(terminal_.Controller, "a"));
  test::Child run = StartAndAwaitTheWait();
  ASSERT_TRUE(test::Write(terminal_.Controller, "k"));
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(test::PendingInput(terminal_), 0u) << "the early key ended the wait and the real one was left unread";
  EXPECT_EQ(test::SettingsOf(terminal_), original_);
  EXPECT_EQ(test::ListTree(tmp_.Path()), std::vector<std::string>{});
  std::string expectedEnd = std::string("\r\n") + kPrompt;
  EXPECT_EQ(out_.substr(out_.size() - expectedEnd.size()), expectedEnd) << "nothing follows the prompt";
}

// Ctrl+Z during the wait: the shell gets the terminal back as it was; fg
// puts it in key mode again, and a single key still ends the wait.
TEST_F(TerminalTest, StoppedAndContinuedTheWaitKeepsItsMode) {
  INKWEAVE_REQUIRE_POSIX("job control (Ctrl+Z and fg)");
  test::Child run = StartAndAwaitTheWait();
  ASSERT_TRUE(run.Send(Signal::Suspend));
  EXPECT_TRUE(AwaitLineMode(run, true)) << "stopped, the terminal is not back in line mode";
  EXPECT_EQ(test::SettingsOf(terminal_), original_);
  ASSERT_TRUE(run.Send(Signal::Continue));
  EXPECT_TRUE(AwaitLineMode(run, false)) << "continued, the wait is not in key mode again";
  ASSERT_TRUE(test::Write(terminal_.Controller, "k"));
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(test::SettingsOf(terminal_), original_);
}

// Typed at a terminal, but the output goes to a file or a pipe: nobody sees
// a prompt, so there is no wait, as without a terminal.
TEST_F(TerminalTest, WithTheOutputRedirectedThereIsNoWait) {
  test::Pipe output = test::MakePipe();
  test::Child run = test::StartBinary({}, {.Tmpdir = tmp_.Path(), .In = &terminal_.Program, .Out = &output.Write});
  output.Write.Close();
  out_ = test::ReadToEnd(output.Read);
  EXPECT_EQ(run.Wait(), 0);
  const std::string tail =
      "Нажмите любую клавишу\nException: GetNumberOfConsoleInputEvents failed "
      "Inappropriate ioctl for device\n";
  ASSERT_GE(out_.size(), tail.size()) << out_;
  EXPECT_EQ(out_.substr(out_.size() - tail.size()), tail);
  EXPECT_EQ(test::SettingsOf(terminal_), original_) << "the terminal was never touched";
}

TEST_F(TerminalTest, ASignalDuringTheWaitRestoresTheSettingsFirst) {
  INKWEAVE_REQUIRE_POSIX("signals to terminate, hang up and quit");
  for (Signal signal : {Signal::Interrupt, Signal::Terminate, Signal::HangUp, Signal::Quit}) {
    SCOPED_TRACE(test::NameOf(signal));
    test::Child run = StartAndAwaitTheWait();
    EXPECT_TRUE(run.Send(signal));
    EXPECT_EQ(run.Wait(), test::EndedBy(signal));
    EXPECT_EQ(test::SettingsOf(terminal_), original_);
    EXPECT_EQ(test::ListTree(tmp_.Path()), std::vector<std::string>{}) << "the work folder goes before the wait";
  }
}

// A standard output that is closed, or a pipe nobody reads: the first write
// fails, and the run ends through its handler, quietly, as a failed run.
TEST(ClosedOutput, TheRunEndsQuietlyAndFails) {
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "pipe without a reader");
    test::TempFolder tmp;
    test::Pipe output = test::MakePipe();
    output.Read.Close();  // no reader, before the child writes anything
    test::Child run = test::StartBinary({}, {.Tmpdir = tmp.Path(), .Out = &output.Write, .NoOutput = closed});
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_EQ(test::ListTree(tmp.Path()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace inkweave
