#include "run/key_wait.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>

#include "platform/exceptions.h"
#include "platform/fs.h"

namespace inkweave {

namespace {

// Standard input is not a terminal, or its settings cannot be read.
EInOutError QueryFailed(int error) {
  return EInOutError("GetNumberOfConsoleInputEvents failed " + fs::SystemErrorText(error));
}

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What a signal handler needs to put the terminal back, and to switch it to
// key mode again. A handler can only reach static storage; it is filled
// before the handlers are installed and only read while they are.
struct SavedTerminal {
  int fd = -1;
  termios settings{};
  termios keys{};
};
SavedTerminal savedTerminal;

void Install(int signal, void (*handler)(int), struct sigaction* previous = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, previous);
}

// Ctrl+Z: the terminal as the shell expects it while the program is stopped.
extern "C" void RestoreTerminalAndStop(int signal) {
  const int savedErrno = errno;
  ::tcsetattr(savedTerminal.fd, TCSANOW, &savedTerminal.settings);
  Install(signal, SIG_DFL);
  sigset_t stop;
  ::sigemptyset(&stop);
  ::sigaddset(&stop, signal);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(signal);  // the process stops here until it is continued
  Install(signal, RestoreTerminalAndStop);
  errno = savedErrno;
}

// Continued (fg): key mode again, as the wait needs it.
extern "C" void ResumeKeyMode(int) {
  const int savedErrno = errno;
  ::tcsetattr(savedTerminal.fd, TCSANOW, &savedTerminal.keys);
  errno = savedErrno;
}

extern "C" void RestoreTerminalAndEnd(int signal) {
  ::tcsetattr(savedTerminal.fd, TCSANOW, &savedTerminal.settings);
  // The default action takes over; the signal, blocked while this handler
  // runs, is delivered again as soon as it returns.
  Install(signal, SIG_DFL);
  ::raise(signal);
}

// The terminal without line editing and echo, for as long as the object
// lives; the exact settings it had before come back at the end, and while
// the program is stopped (Ctrl+Z) until it is continued.
class KeyMode {
 public:
  // Switches the terminal; throws EInOutError when it cannot.
  explicit KeyMode(int fd) : fd_(fd) {
    if (::tcgetattr(fd, &saved_) != 0) throw QueryFailed(errno);
    termios keys = saved_;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    savedTerminal.fd = fd;
    savedTerminal.settings = saved_;
    savedTerminal.keys = keys;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      Install(kEndingSignals[i], RestoreTerminalAndEnd, &previous_[i]);
    }
    Install(SIGTSTP, RestoreTerminalAndStop, &previousStop_);
    Install(SIGCONT, ResumeKeyMode, &previousContinue_);
    // TCSAFLUSH discards what was typed before the wait, before the new
    // settings take effect: once they show, no earlier key is left.
    if (::tcsetattr(fd, TCSAFLUSH, &keys) != 0) {
      int error = errno;
      Restore();
      throw QueryFailed(error);
    }
  }
  ~KeyMode() { Restore(); }
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;

 private:
  void Restore() {
    ::sigaction(SIGCONT, &previousContinue_, nullptr);
    ::sigaction(SIGTSTP, &previousStop_, nullptr);
    ::tcsetattr(fd_, TCSANOW, &saved_);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
  }

  int fd_;
  termios saved_{};
  struct sigaction previous_[std::size(kEndingSignals)] {};
  struct sigaction previousStop_ {};
  struct sigaction previousContinue_ {};
};

// Returns at the first key press, or when the terminal has gone (end of
// input). A key may send several bytes (arrows, function keys): they are
// read together.
void ReadOneKey(int fd) {
  char bytes[64];
  for (;;) {
    ssize_t got = ::read(fd, bytes, sizeof bytes);
    if (got >= 0) return;
    if (errno != EINTR) throw EInOutError("ReadConsoleInput failed " + fs::SystemErrorText(errno));
  }
}

}  // namespace

void WaitForKey(Console& console, std::string_view prompt, int input) {
  console.WriteLine("");
  console.WriteLine(console.Own(prompt));
  try {
    if (!::isatty(input)) throw QueryFailed(errno);
    // A prompt that goes to a file or a pipe is seen by nobody: no wait.
    if (!console.OnTerminal()) throw QueryFailed(ENOTTY);
    KeyMode keys(input);
    ReadOneKey(input);
  } catch (const EInOutError& error) {
    // The terminal is back as it was by now. The system's text goes out as
    // it is, without recoding.
    console.WriteLine("Exception: " + console.Message(error.Message()));
  }
}

}  // namespace inkweave
