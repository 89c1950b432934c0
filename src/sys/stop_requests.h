// The user asking the run to stop (Ctrl+C, the terminal closed, a request
// to end the process), and waiting for input in a way such a request cuts
// short. Which request came is the system's business: the layers above hold
// it as it is, act on it, and hand it back for the process's end.
#pragma once

#include <functional>

#include "sys/console.h"

namespace inkweave::sys {

// A request to stop, or none.
class StopRequest {
 public:
  // None.
  StopRequest() = default;
  explicit operator bool() const { return reason_ != 0; }

 private:
  friend struct NativeStop;  // the side's own access to what came
  explicit StopRequest(int reason) : reason_(reason) {}
  int reason_ = 0;
};

// While installed, the first request is noted for the run to act on at a
// safe point; a second ends the process at once, as the system ends a
// process asked to stop, the temporary files removed first. Calls to the
// system that a request interrupts carry on. What was installed before comes
// back at the end.
class StopRequestHandlers {
 public:
  StopRequestHandlers();
  ~StopRequestHandlers();
  StopRequestHandlers(const StopRequestHandlers&) = delete;
  StopRequestHandlers& operator=(const StopRequestHandlers&) = delete;
};

// The request that came, or none.
StopRequest PendingStopRequest();
// Forgets a request that came (for tests that make one in-process).
void ForgetStopRequest();

// Waits until input has something to read (or has reached its end, or
// failed), or a request to stop comes, whether before the wait or during it.
// Returns that request, or none when there is input.
StopRequest AwaitInputOrStopRequest(Stream input);

// Calls startThreads so that the threads it starts never take a request to
// stop, nor the terminal's suspend and resume, for themselves: each reaches
// the thread that waits for it, even one made in the first moments of a new
// thread's life. The calling thread is as before afterwards, and what came
// meanwhile reaches it then.
void StartThreadsLeavingStopRequestsHere(const std::function<void()>& startThreads);

// Writing to a pipe nobody reads fails (a failed write the run reports)
// instead of ending the process.
void IgnoreBrokenPipes();

// Ends the process as the system ends a process stopped by that request
// (on POSIX by the signal's default action, so that the shell sees the
// status of a program it interrupted); returns when there was none.
void EndAsStopped(StopRequest request);

}  // namespace inkweave::sys
