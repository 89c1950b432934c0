/*
 * Turns a stop request held by the sys layer into a RunInterrupted exception on the calling
 * thread.
 */
#include "core/interruption.h"

namespace inkweave {

struct InterruptionHandlers::Installed {
  sys::StopRequestHandlers Handlers;
};

InterruptionHandlers::InterruptionHandlers() : installed_(std::make_unique<Installed>()) {}

// Defaulted here, where Installed is complete: unique_ptr needs the whole type to delete it.
InterruptionHandlers::~InterruptionHandlers() = default;

sys::StopRequest PendingInterruption() { return sys::PendingStopRequest(); }

void StopIfInterrupted() {
  if (sys::StopRequest request = sys::PendingStopRequest()) throw RunInterrupted{request};
}

void AwaitInputUnlessStopped(sys::Stream input) {
  if (sys::StopRequest request = sys::AwaitInputOrStopRequest(input)) throw RunInterrupted{request};
}

void ForgetInterruption() { sys::ForgetStopRequest(); }

}  // namespace inkweave
