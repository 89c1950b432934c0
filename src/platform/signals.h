// The signals that stop a run (SIGINT, SIGTERM, SIGHUP), and waiting for
// input in a way such a signal cuts short.
#pragma once

namespace inkweave::platform {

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

// Waits until fd has input to read (or has reached its end, or failed), or a
// stopping signal comes, whether before the wait or during it. Returns that
// signal, or 0 when there is input.
int AwaitInputOrStopSignal(int fd);

// Blocks in the calling thread every signal the run acts on (the stopping
// ones, and the terminal's stop and continue), so that they reach the thread
// that waits for them: a worker thread calls it first.
void LeaveSignalsToOtherThreads();

// Writing to a pipe nobody reads fails with EPIPE instead of ending the process.
void IgnoreBrokenPipes();

// Ends the process by signal, with its default action.
void EndBySignal(int signal);

}  // namespace inkweave::platform
