// The process's standard streams as the program's console: texts written to
// the output and the error, whether each leads to a terminal (someone reads
// it and can answer), and the wait for a key there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "sys/result.h"

namespace inkweave::sys {

// One of the process's standard streams, or another open stream a test
// hands in (sys/posix/native.h). It stays the process's: nothing closes it.
class Stream {
 public:
  static Stream Input();
  static Stream Output();
  static Stream Error();

 private:
  friend struct NativeFile;  // the side's own access to the system's handle
  explicit Stream(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// How a line ends on this system's console: "\n".
std::string_view LineEnd();

// Writes the text as it is, short writes made up: UTF-8, or the bytes of
// the terminal's code set (sys/codeset.h).
Status Write(Stream stream, std::string_view text);

// The stream leads to a terminal.
bool IsTerminal(Stream stream);
// Ok when the stream leads to a terminal; otherwise why not, as the system
// says it (NotATerminal for a file or a pipe).
Status CheckTerminal(Stream stream);

// The width of the terminal the stream leads to, in columns; nullopt when it
// is no terminal or does not say.
std::optional<int> TerminalColumns(Stream stream);

// The terminal at input without line editing and echo, for as long as the
// object lives; keys typed before are discarded. The exact settings it had
// come back at the end, also when a request that ends the process comes
// meanwhile, and while the process is suspended (Ctrl+Z) until it is
// resumed, when key mode comes back.
class KeyMode {
 public:
  explicit KeyMode(Stream input);
  ~KeyMode();
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;

  // Ok, or the failure that left the terminal as it was.
  const Status& Outcome() const { return outcome_; }

 private:
  struct Saved;
  void Restore();

  Stream input_;
  Status outcome_;
  std::unique_ptr<Saved> saved_;
};

// Waits for one key press at input, reading what it sends at once (an
// arrow sends several bytes); returns at the end of input too.
Status ReadOneKey(Stream input);

// One byte from input, waiting for it; nullopt at the end of input or on a
// failed read.
std::optional<char> ReadByte(Stream input);

}  // namespace inkweave::sys
