// Console output: every message is one line, written to the standard output
// (or, for tests, collected in memory).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "sys/codeset.h"
#include "sys/console.h"

namespace inkweave {

class Console {
 public:
  // Writes to the stream (the standard output by default), in the code set
  // given (the locale's, see sys::LocaleCodeSet).
  explicit Console(sys::Stream stream = sys::Stream::Output(), std::string_view codeSet = "UTF-8");
  // Collects every line in memory instead; see Captured(). A test may have
  // it pass for a terminal.
  static Console Capturing(std::string_view codeSet = "UTF-8", bool terminal = false);

  // Writes the text and the system's line end. A failed write raises
  // IoError with the system's text. Lines are built from the pieces below.
  void WriteLine(std::string_view text);

  // Writes the text as it is, without a line break and without the hook
  // below: for a line that rewrites itself.
  void Write(std::string_view text);

  // The program's own text, in the console's code set.
  std::string Own(std::string_view utf8) const;
  // A path, its bytes as they are, but for control characters (C0 but tab,
  // DEL, C1), each shown as "?" so that a name cannot drive the terminal.
  static std::string Path(std::string_view path);
  // A text from the system, a book or a library (an exception's class name or
  // message): control characters shown as "?" as in a path, line breaks kept
  // (they part the lines of a message), then in the console's code set.
  std::string Message(std::string_view text) const;

  // Called before each line is written; the progress line clears itself.
  void BeforeEachLine(std::function<void()> hook) { beforeLine_ = std::move(hook); }

  // The stream written to.
  sys::Stream Target() const { return stream_; }
  // Whether what is written goes to a terminal, where someone reads it.
  bool OnTerminal() const;
  // Everything written so far by a capturing console.
  const std::string& Captured() const { return captured_; }

 private:
  sys::Stream stream_;
  bool capture_ = false;
  bool captureAsTerminal_ = false;
  std::string captured_;
  sys::TextEncoder encoder_;
  std::function<void()> beforeLine_;
};

}  // namespace inkweave
