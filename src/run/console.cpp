/*
 * Joins each message and its newline in one buffer, then either appends it to memory or hands it
 * to POSIX write.
 */
#include "run/console.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/exceptions.h"

namespace inkweave {

Console::Console(int fd) : fd_(fd) {}

Console Console::Capturing() {
  // The invalid descriptor is never used: WriteLine returns before writing once capture_ is set.
  Console console(-1);
  console.capture_ = true;
  return console;
}

void Console::WriteLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  if (capture_) {
    captured_ += line;
    return;
  }
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    // May accept only part: after 4 of 10 bytes, the next pass offers the remaining 6.
    ssize_t written = ::write(fd_, data, left);
    if (written < 0) {
      // Interrupted by a signal before anything was written, so the same bytes are offered again.
      if (errno == EINTR) continue;
      throw EInOutError(std::strerror(errno));
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

std::string SystemToConsole(std::string_view text) { return std::string(text); }

}  // namespace inkweave
