// Pseudo-terminals on POSIX: a pair from openpty, its settings through
// termios.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <sstream>

#include "support/process.h"

namespace inkweave::test {

namespace {

int Fd(const Stream& stream) { return static_cast<int>(stream.Native()); }

}  // namespace

Terminal OpenTerminal() {
  // openpty takes no close-on-exec flag, so it is set on both ends afterwards; a child then holds
  // the terminal only through the standard streams it is given. On failure both streams are not
  // open.
  int controller = -1, program = -1;
  if (::openpty(&controller, &program, nullptr, nullptr, nullptr) != 0) return {};
  ::fcntl(controller, F_SETFD, FD_CLOEXEC);
  ::fcntl(program, F_SETFD, FD_CLOEXEC);
  return {Stream(controller), Stream(program)};
}

// All spells out the flags, control characters and speeds, and equality of TerminalSettings
// compares it too, so a change in any of these shows even when LineMode and Echo agree.
TerminalSettings SettingsOf(const Terminal& terminal) {
  termios now{};
  if (::tcgetattr(Fd(terminal.Program), &now) != 0) return {false, false, "unreadable"};
  std::ostringstream all;
  all << std::hex << "iflag " << now.c_iflag << ", oflag " << now.c_oflag << ", cflag " << now.c_cflag << ", lflag "
      << now.c_lflag << ", cc";
  // cc_t is a character type and would be printed as a raw character without the cast.
  for (const cc_t c : now.c_cc) all << ' ' << static_cast<unsigned>(c);
  all << std::dec << ", speed " << ::cfgetispeed(&now) << '/' << ::cfgetospeed(&now);
  return {(now.c_lflag & ICANON) != 0, (now.c_lflag & ECHO) != 0, all.str()};
}

bool MakeSettingsUncommon(const Terminal& terminal) {
  termios settings{};
  if (::tcgetattr(Fd(terminal.Program), &settings) != 0) return false;
  // Reads in key mode would wait for 5 bytes, or for a pause of 3 tenths of a second after the
  // first, instead of the usual 1 and 0.
  settings.c_cc[VMIN] = 5;
  settings.c_cc[VTIME] = 3;
  settings.c_iflag |= IXANY;
  return ::tcsetattr(Fd(terminal.Program), TCSANOW, &settings) == 0;
}

// Asks the program's end, where the bytes typed at Controller arrive. An empty queue gives 0, a
// failed call gives nothing.
std::optional<std::size_t> PendingInput(const Terminal& terminal) {
  int pending = 0;
  if (::ioctl(Fd(terminal.Program), FIONREAD, &pending) != 0) return std::nullopt;
  return static_cast<std::size_t>(pending);
}

}  // namespace inkweave::test
