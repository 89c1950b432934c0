// The built binary on a pseudo-terminal (its standard input and output, as
// in an interactive shell), with its output redirected, and with a standard
// output that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "support/test_support.h"

namespace inkweave {
namespace {

using namespace std::chrono_literals;
using test::HasEnded;
using test::kPatience;
using test::WaitFor;

// The terminal ends each line with CR LF.
const char kPrompt[] = "Нажмите любую клавишу\r\n";
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // Settings a careless restore would not bring back by chance.
    termios settings;
    ASSERT_EQ(::tcgetattr(slave_, &settings), 0);
    settings.c_cc[VMIN] = 5;
    settings.c_cc[VTIME] = 3;
    settings.c_iflag |= IXANY;
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &settings), 0);
    ASSERT_EQ(::tcgetattr(slave_, &original_), 0);
  }
  void TearDown() override {
    for (int fd : {master_, slave_, output_})
      if (fd >= 0) ::close(fd);
  }

  // Starts the binary on the terminal and returns once it waits for a key:
  // the prompt is out and the terminal has left line mode.
  pid_t StartAndAwaitTheWait() {
    pid_t pid = test::StartBinary({}, slave_, slave_, tmp_.Path());
    out_.clear();
    test::ReadUntil(master_, kPrompt, out_);
    EXPECT_NE(out_.find(kPrompt), std::string::npos) << out_;
    EXPECT_TRUE(AwaitLineMode(pid, false)) << "the wait never switched the terminal";
    return pid;
  }

  // Waits until the terminal is in line mode with echo (or, for false,
  // without either), or the child has ended. Whether it got there.
  bool AwaitLineMode(pid_t pid, bool lineMode) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    termios now;
    while (::tcgetattr(slave_, &now) == 0 && ((now.c_lflag & ICANON) != 0) != lineMode && !HasEnded(pid) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    return ((now.c_lflag & ICANON) != 0) == lineMode && ((now.c_lflag & ECHO) != 0) == lineMode;
  }

  int PendingInput() {
    int pending = -1;
    ::ioctl(slave_, FIONREAD, &pending);
    return pending;
  }

  test::TempFolder tmp_;
  int master_ = -1, slave_ = -1;
  int output_ = -1;  // the read end of a child's standard output that is no terminal
  termios original_{};
  std::string out_;
};

TEST_F(TerminalTest, AKeyEndsTheWaitAndTheSettingsComeBack) {
  // Typed before the wait: discarded, so it does not end the wait.
  ASSERT_EQ(::write(master_, "a", 1), 1);
  pid_t pid = StartAndAwaitTheWait();
  ASSERT_EQ(::write(master_, "k", 1), 1);
  EXPECT_EQ(WaitFor(pid), 0);
  EXPECT_EQ(PendingInput(), 0) << "the early key ended the wait and the real one was left unread";
  termios after;
  ASSERT_EQ(::tcgetattr(slave_, &after), 0);
  EXPECT_TRUE(SameSettings(after, original_));
  EXPECT_EQ(test::ListTree(tmp_.Path()), std::vector<std::string>{});
  std::string expectedEnd = std::string("\r\n") + kPrompt;
  EXPECT_EQ(out_.substr(out_.size() - expectedEnd.size()), expectedEnd) << "nothing follows the prompt";
}

// Ctrl+Z during the wait: the shell gets the terminal back as it was; fg
// puts it in key mode again, and a single key still ends the wait.
TEST_F(TerminalTest, StoppedAndContinuedTheWaitKeepsItsMode) {
  pid_t pid = StartAndAwaitTheWait();
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  EXPECT_TRUE(AwaitLineMode(pid, true)) << "stopped, the terminal is not back in line mode";
  termios stopped;
  ASSERT_EQ(::tcgetattr(slave_, &stopped), 0);
  EXPECT_TRUE(SameSettings(stopped, original_));
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_TRUE(AwaitLineMode(pid, false)) << "continued, the wait is not in key mode again";
  ASSERT_EQ(::write(master_, "k", 1), 1);
  EXPECT_EQ(WaitFor(pid), 0);
  termios after;
  ASSERT_EQ(::tcgetattr(slave_, &after), 0);
  EXPECT_TRUE(SameSettings(after, original_));
}

// Typed at a terminal, but the output goes to a file or a pipe: nobody sees
// a prompt, so there is no wait, as without a terminal.
TEST_F(TerminalTest, WithTheOutputRedirectedThereIsNoWait) {
  int outPipe[2];
  ASSERT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
  pid_t pid = test::StartBinary({}, slave_, outPipe[1], tmp_.Path());
  ::close(outPipe[1]);
  output_ = outPipe[0];
  test::ReadUntil(output_, "\x01never", out_);  // everything, until the end
  EXPECT_EQ(WaitFor(pid), 0);
  const std::string tail =
      "Нажмите любую клавишу\nException: GetNumberOfConsoleInputEvents failed "
      "Inappropriate ioctl for device\n";
  ASSERT_GE(out_.size(), tail.size()) << out_;
  EXPECT_EQ(out_.substr(out_.size() - tail.size()), tail);
  termios after;
  ASSERT_EQ(::tcgetattr(slave_, &after), 0);
  EXPECT_TRUE(SameSettings(after, original_)) << "the terminal was never touched";
}

TEST_F(TerminalTest, ASignalDuringTheWaitRestoresTheSettingsFirst) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    pid_t pid = StartAndAwaitTheWait();
    ::kill(pid, signal);
    EXPECT_EQ(WaitFor(pid), -signal);
    termios after;
    ASSERT_EQ(::tcgetattr(slave_, &after), 0);
    EXPECT_TRUE(SameSettings(after, original_));
    EXPECT_EQ(test::ListTree(tmp_.Path()), std::vector<std::string>{}) << "the work folder goes before the wait";
  }
}

// A standard output that is closed, or a pipe nobody reads: the first write
// fails, and the run ends through its handler, quietly, as a failed run.
TEST(ClosedOutput, TheRunEndsQuietlyAndFails) {
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "pipe without a reader");
    test::TempFolder tmp;
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    ::close(pipeFds[0]);  // no reader, before the child writes anything
    pid_t pid = test::StartBinary({}, devnull, closed ? -1 : pipeFds[1], tmp.Path());
    EXPECT_EQ(WaitFor(pid), 1);
    ::close(pipeFds[1]);
    ::close(devnull);
    EXPECT_EQ(test::ListTree(tmp.Path()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace inkweave
