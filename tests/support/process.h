// The built binary as a child process that a test talks to while it runs:
// its standard streams in the test's hands (pipes, a pseudo-terminal, the
// null device), signals sent to it, and waits with patience. The tests reach
// processes, pipes and terminals through this interface alone; the system's
// calls behind it are in a file per side (posix/).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace inkweave::test {

// A safety limit for waits on a child, so that a fault fails the test
// instead of hanging it; nothing is measured against it. Stretched under a
// wrapper.
std::chrono::seconds Patience();

// An open end of a pipe or a terminal, a named pipe or the null device,
// owned: closed when it goes.
class Stream {
 public:
  using Handle = std::intptr_t;  // the side's own: a file descriptor on POSIX
  static constexpr Handle kNone = -1;

  Stream() = default;
  explicit Stream(Handle handle) : handle_(handle) {}
  ~Stream() { Close(); }
  Stream(Stream&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  Stream& operator=(Stream&& other) noexcept;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  bool IsOpen() const { return handle_ != kNone; }
  Handle Native() const { return handle_; }
  void Close();

 private:
  Handle handle_ = kNone;
};

// The null device, for reading and writing.
Stream OpenNullDevice();

struct Pipe {
  Stream Read;
  Stream Write;
};
Pipe MakePipe();

// A named pipe at path, for a book that a run opens and then waits inside
// until the test writes its text (POSIX only). Whether it was made.
bool MakeNamedPipe(const std::string& path);
// Opens a file or a named pipe for writing; a named pipe's opening waits
// until a reader opens it. Not open when it cannot be opened.
Stream OpenForWriting(const std::string& path);

// Writes all of text; whether it all went.
bool Write(const Stream& to, std::string_view text);
// Reads what from holds until nothing more comes for a while (or it closes).
std::string Drain(const Stream& from);
// Reads from from and appends to out until out holds text, from closes or
// the patience runs out.
void ReadUntil(const Stream& from, const std::string& text, std::string& out);
// Reads until from closes (or the patience runs out).
std::string ReadToEnd(const Stream& from);

// A pseudo-terminal: a child given Program as its standard streams sits at
// a terminal, as in an interactive shell; what the test writes to
// Controller is typed there, and what the child shows is read from it.
struct Terminal {
  Stream Controller;
  Stream Program;
};
Terminal OpenTerminal();

// The settings of a terminal that a program may change and must give back.
struct TerminalSettings {
  bool LineMode = false;  // input comes a line at a time
  bool Echo = false;      // typed keys are shown
  std::string All;        // every setting, spelled out
  bool operator==(const TerminalSettings&) const = default;
};
void PrintTo(const TerminalSettings& settings, std::ostream* out);

TerminalSettings SettingsOf(const Terminal& terminal);
// Changes settings that a careless restore would not bring back by chance;
// whether it could.
bool MakeSettingsUncommon(const Terminal& terminal);
// The bytes typed that nobody has read yet, if the terminal tells.
std::optional<std::size_t> PendingInput(const Terminal& terminal);

// What a test may send a running child, as a user at a terminal or the
// system would.
enum class Signal { Interrupt, Terminate, HangUp, Quit, Kill, Suspend, Continue };
std::string NameOf(Signal signal);
// What Child::Wait gives for a child that the signal ended.
int EndedBy(Signal signal);

// A child's standard streams and environment. The streams stay the test's.
struct ChildSetup {
  std::string Tmpdir{};         // its TMPDIR
  const Stream* In = nullptr;   // standard input; none: the null device
  const Stream* Out = nullptr;  // standard output; none: the null device
  bool NoOutput = false;        // started with its standard output closed instead
  // Standard error; none: thrown away (under a wrapper, kept for the
  // wrapper's reports, which Wait looks for).
  const Stream* Err = nullptr;
  std::map<std::string, std::string> Env{};  // added to the environment
};

// A child started by StartBinary. A child that is still running when it
// goes is killed, so that no test leaves one behind.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return id_ > 0; }
  // The exit code, or EndedBy the signal that ended it. A child still
  // running when the patience runs out fails the test and is killed, so that
  // a run that hangs shows as a failure here and not as a stalled suite. A
  // report of the wrapper fails the test too.
  int Wait();
  // The child has ended (it is left to Wait to collect).
  bool HasEnded() const;
  // Whether the signal was sent.
  bool Send(Signal signal) const;
  // Waits until the child has taken every signal sent to it: two of a kind
  // that wait together would count as one.
  void AwaitSignalsTaken() const;

 private:
  friend Child StartBinary(const std::vector<std::string>& args, const ChildSetup& setup);
  // The side's part of Wait: the ending, after a wait with patience.
  int WaitForEnd();
  // Kills the child if it still runs, and collects it.
  void KillAndCollect();

  long id_ = 0;                         // the system's number of the process
  std::unique_ptr<TempFolder> errLog_;  // where its standard error went under a wrapper
};

// Starts the binary (under the wrapper, if any) with the arguments, in a
// session of its own, with no core file.
Child StartBinary(const std::vector<std::string>& args, const ChildSetup& setup);

}  // namespace inkweave::test
