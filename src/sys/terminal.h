// What a file descriptor leads to as far as a terminal is concerned, and the
// terminal's key mode for a wait on a single key.
#pragma once

#include <memory>
#include <optional>

namespace inkweave::sys {

// The descriptor is open on a terminal.
bool IsTerminal(int fd);

// The width of the terminal at fd in columns; nullopt when it is no terminal
// or does not say.
std::optional<int> TerminalColumns(int fd);

// The terminal at fd without line editing and echo, for as long as the
// object lives; keys typed before are discarded. The exact settings it had
// come back at the end, also when SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the
// process meanwhile, and while the process is stopped (Ctrl+Z, SIGTSTP) until
// it is continued (SIGCONT), when key mode comes back.
class KeyMode {
 public:
  explicit KeyMode(int fd);
  ~KeyMode();
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;

  // 0, or the errno value of the failure that left the terminal as it was.
  int Error() const { return error_; }

 private:
  struct Saved;
  void Restore();

  int fd_;
  int error_ = 0;
  std::unique_ptr<Saved> saved_;
};

// Waits for one key press at fd, reading the bytes it sends together; returns
// at the end of input too. 0, or the errno value of a failed read.
int ReadOneKey(int fd);

// One byte from fd, waiting for it; nullopt at the end of input or on a
// failed read.
std::optional<char> ReadByte(int fd);

}  // namespace inkweave::sys
