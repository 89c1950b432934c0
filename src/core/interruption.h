// Ctrl+C (SIGINT), SIGTERM and SIGHUP during a run. The first one asks the
// run to stop at the next safe point: between two books or archives, or at
// the replace question. Nothing is cut off half way, so no book is left half
// written and no temporary file stays beside it; the work folder is removed
// as the run unwinds, and the process then ends by that same signal, as the
// shell expects of a program it interrupted. A second signal ends the
// process at once.
#pragma once

#include <memory>

#include "sys/console.h"

namespace inkweave {

// Thrown at a safe point once a signal has come. It is no std::exception, so
// that only the run's own end catches it and no handler of a single book or
// archive reports it as that book's failure.
struct RunInterrupted {
  int Signal;
};

// Installs the handlers for as long as the object lives; the earlier ones
// come back at the end. The pending signal, if any, is kept for
// EndIfInterrupted.
class InterruptionHandlers {
 public:
  InterruptionHandlers();
  ~InterruptionHandlers();
  InterruptionHandlers(const InterruptionHandlers&) = delete;
  InterruptionHandlers& operator=(const InterruptionHandlers&) = delete;

 private:
  struct Installed;
  std::unique_ptr<Installed> installed_;
};

// The signal that asked the run to stop, or 0.
int PendingInterruption();
// Throws RunInterrupted when a signal has come.
void StopIfInterrupted();
// Waits until input has something to read (or has reached its end, or
// failed). Throws RunInterrupted when a signal asks the run to stop, whether
// it came before the wait or during it: a read would simply be resumed after it.
void AwaitInputUnlessStopped(sys::Stream input);
// Forgets a signal that came (for tests that raise one in-process).
void ForgetInterruption();
// Ends the process by the signal that stopped the run, with its default
// action; returns when there was none.
void EndIfInterrupted();

}  // namespace inkweave
