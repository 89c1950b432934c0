#include "sys/console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "sys/posix/native.h"

namespace inkweave::sys {

namespace {

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What a signal handler needs to put the terminal back, and to switch it to
// key mode again. A handler can only reach static storage; it is filled
// before the handlers are installed and only read while they are.
struct SavedTerminal {
  int Fd = -1;
  termios Settings{};
  termios Keys{};
};
SavedTerminal savedTerminal;

void Install(int signal, void (*handler)(int), struct sigaction* previous = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, previous);
}

extern "C" void RestoreTerminalAndEnd(int signal) {
  ::tcsetattr(savedTerminal.Fd, TCSANOW, &savedTerminal.Settings);
  // The default action takes over; the signal, blocked while this handler
  // runs, is delivered again as soon as it returns.
  Install(signal, SIG_DFL);
  ::raise(signal);
}

// Ctrl+Z: the terminal as the shell expects it while the program is stopped.
extern "C" void RestoreTerminalAndStop(int signal) {
  const int savedErrno = errno;
  ::tcsetattr(savedTerminal.Fd, TCSANOW, &savedTerminal.Settings);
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
  ::tcsetattr(savedTerminal.Fd, TCSANOW, &savedTerminal.Keys);
  errno = savedErrno;
}

}  // namespace

Stream Stream::Input() { return Stream(STDIN_FILENO); }
Stream Stream::Output() { return Stream(STDOUT_FILENO); }
Stream Stream::Error() { return Stream(STDERR_FILENO); }

std::string_view LineEnd() { return "\n"; }

Status Write(Stream stream, std::string_view text) {
  const int fd = NativeFile::Descriptor(stream);
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

bool IsTerminal(Stream stream) { return ::isatty(NativeFile::Descriptor(stream)) == 1; }

Status CheckTerminal(Stream stream) {
  if (::isatty(NativeFile::Descriptor(stream)) != 1) return LastError();
  return {};
}

std::optional<int> TerminalColumns(Stream stream) {
  winsize size{};
  if (::ioctl(NativeFile::Descriptor(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

struct KeyMode::Saved {
  termios Settings{};
  struct sigaction Ending[std::size(kEndingSignals)]{};
  struct sigaction Stop {};
  struct sigaction Resume {};
};

KeyMode::KeyMode(Stream input) : input_(input) {
  const int fd = NativeFile::Descriptor(input);
  auto saved = std::make_unique<Saved>();
  if (::tcgetattr(fd, &saved->Settings) != 0) {
    outcome_ = LastError();
    return;
  }
  termios keys = saved->Settings;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  savedTerminal.Fd = fd;
  savedTerminal.Settings = saved->Settings;
  savedTerminal.Keys = keys;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    Install(kEndingSignals[i], RestoreTerminalAndEnd, &saved->Ending[i]);
  }
  Install(SIGTSTP, RestoreTerminalAndStop, &saved->Stop);
  Install(SIGCONT, ResumeKeyMode, &saved->Resume);
  saved_ = std::move(saved);
  // TCSAFLUSH discards what was typed before the wait, before the new
  // settings take effect: once they show, no earlier key is left.
  if (::tcsetattr(fd, TCSAFLUSH, &keys) != 0) {
    outcome_ = LastError();
    Restore();
  }
}

KeyMode::~KeyMode() { Restore(); }

void KeyMode::Restore() {
  if (!saved_) return;
  ::sigaction(SIGCONT, &saved_->Resume, nullptr);
  ::sigaction(SIGTSTP, &saved_->Stop, nullptr);
  ::tcsetattr(NativeFile::Descriptor(input_), TCSANOW, &saved_->Settings);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], &saved_->Ending[i], nullptr);
  }
  saved_.reset();
}

Status ReadOneKey(Stream input) {
  // A key may send several bytes (arrows, function keys): they are read together.
  char bytes[64];
  for (;;) {
    ssize_t got = ::read(NativeFile::Descriptor(input), bytes, sizeof bytes);
    if (got >= 0) return {};
    if (errno != EINTR) return LastError();
  }
}

std::optional<char> ReadByte(Stream input) {
  for (;;) {
    char c;
    ssize_t got = ::read(NativeFile::Descriptor(input), &c, 1);
    if (got == 1) return c;
    if (got < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

}  // namespace inkweave::sys
