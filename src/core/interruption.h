// The user asking a run to stop (Ctrl+C, the terminal closed, a request to
// end; sys/stop_requests.h). The first request asks the run to stop at the
// next safe point: between two books or archives, or at the replace
// question. Nothing is cut off half way, so no book is left half written and
// no temporary file stays beside it; the work folder is removed as the run
// unwinds, and the process then ends as one stopped by that request, as the
// shell expects of a program it interrupted. A second request ends the
// process at once.
#pragma once

#include <memory>

#include "sys/console.h"
#include "sys/stop_requests.h"

namespace inkweave {

// Thrown at a safe point once a request has come. It is no std::exception, so
// that only the run's own end catches it and no handler of a single book or
// archive reports it as that book's failure.
struct RunInterrupted {
  sys::StopRequest Request;
};

// Installs the handlers for as long as the object lives; the earlier ones
// come back at the end. The pending request, if any, is kept for the
// process's end.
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

// The request that asked the run to stop, or none.
sys::StopRequest PendingInterruption();
// Throws RunInterrupted when a request has come.
void StopIfInterrupted();
// Waits until input has something to read (or has reached its end, or
// failed). Throws RunInterrupted when a request asks the run to stop, whether
// it came before the wait or during it: a read would simply be resumed after it.
void AwaitInputUnlessStopped(sys::Stream input);
// Forgets a request that came (for tests that make one in-process).
void ForgetInterruption();

}  // namespace inkweave
