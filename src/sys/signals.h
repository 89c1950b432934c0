// The signals that stop a run (SIGINT, SIGTERM, SIGHUP), and waiting for
// input in a way such a signal cuts short.
#pragma once

#include <functional>

#include "sys/console.h"

namespace inkweave::sys {

// While installed, the first stopping signal is noted for the run to act on
// at a safe point; a second ends the process at once, by its default action.
// Interrupted system calls carry on. The earlier handlers come back at the end.
class StopSignalHandlers {
 public:
  StopSignalHandlers();
  ~StopSignalHandlers();
  StopSignalHandlers(const StopSignalHandlers&) = delete;
  StopSignalHandlers& operator=(const StopSignalHandlers&) = delete;
};

// The stopping signal that came, or 0.
int PendingStopSignal();
// Forgets a signal that came (for tests that raise one in-process).
void ForgetStopSignal();

// Waits until input has something to read (or has reached its end, or
// failed), or a stopping signal comes, whether before the wait or during it.
// Returns that signal, or 0 when there is input.
int AwaitInputOrStopSignal(Stream input);

// Calls startThreads with every signal the run acts on (the stopping ones,
// and the terminal's stop and continue) blocked in the calling thread, so
// that the threads it starts are born with them blocked and keep them so:
// each such signal then reaches the thread that waits for it, even one sent
// in the first moments of a new thread's life. The calling thread's mask
// comes back afterwards, and what came meanwhile is delivered to it then.
void StartThreadsLeavingSignalsHere(const std::function<void()>& startThreads);

// Writing to a pipe nobody reads fails with EPIPE instead of ending the process.
void IgnoreBrokenPipes();

// Ends the process by signal, with its default action.
void EndBySignal(int signal);

}  // namespace inkweave::sys
