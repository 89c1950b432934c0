#include "core/interruption.h"

#include "sys/signals.h"

namespace inkweave {

struct InterruptionHandlers::Installed {
  sys::StopSignalHandlers Handlers;
};

InterruptionHandlers::InterruptionHandlers() : installed_(std::make_unique<Installed>()) {}

InterruptionHandlers::~InterruptionHandlers() = default;

int PendingInterruption() { return sys::PendingStopSignal(); }

void StopIfInterrupted() {
  if (int signal = sys::PendingStopSignal(); signal != 0) throw RunInterrupted{signal};
}

void AwaitInputUnlessStopped(sys::Stream input) {
  if (int signal = sys::AwaitInputOrStopSignal(input); signal != 0) throw RunInterrupted{signal};
}

void ForgetInterruption() { sys::ForgetStopSignal(); }

void EndIfInterrupted() {
  if (int signal = sys::PendingStopSignal(); signal != 0) sys::EndBySignal(signal);
}

}  // namespace inkweave
