#include "core/interruption.h"

#include "sys/signals.h"

namespace inkweave {

struct InterruptionHandlers::Installed {
  platform::StopSignalHandlers Handlers;
};

InterruptionHandlers::InterruptionHandlers() : installed_(std::make_unique<Installed>()) {}

InterruptionHandlers::~InterruptionHandlers() = default;

int PendingInterruption() { return platform::PendingStopSignal(); }

void StopIfInterrupted() {
  if (int signal = platform::PendingStopSignal(); signal != 0) throw RunInterrupted{signal};
}

void AwaitInputUnlessStopped(int fd) {
  if (int signal = platform::AwaitInputOrStopSignal(fd); signal != 0) throw RunInterrupted{signal};
}

void ForgetInterruption() { platform::ForgetStopSignal(); }

void EndIfInterrupted() {
  if (int signal = platform::PendingStopSignal(); signal != 0) platform::EndBySignal(signal);
}

}  // namespace inkweave
