/*
 * Asks the system whether a descriptor is a terminal and how wide it is.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace inkweave::platform {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

std::optional<int> TerminalColumns(int fd) {
  winsize size{};
  // A reported width of 0 counts as unknown.
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

}  // namespace inkweave::platform
