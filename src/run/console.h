// Console output: every message is one line, written to the standard output
// (or, for tests, collected in memory).
#pragma once

#include <string>
#include <string_view>

namespace inkweave {

class Console {
 public:
  // Writes to the file descriptor (the standard output by default).
  explicit Console(int fd = 1);
  // Collects every line in memory instead; see Captured().
  static Console Capturing();

  // Writes the text and the platform's line break. A failed write raises
  // EInOutError with the system's text.
  void WriteLine(std::string_view text);

  // Everything written so far by a capturing console.
  const std::string& Captured() const { return captured_; }

 private:
  int fd_;
  bool capture_ = false;
  std::string captured_;
};

// Texts that come from the system (exception class names and messages) pass
// through here on their way to the console: it recodes from the system's code
// page to the console's. Both are UTF-8 here, so the text comes back as it is.
std::string SystemToConsole(std::string_view text);

}  // namespace inkweave
