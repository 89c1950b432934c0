#include "sys/stop_requests.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include "sys/posix/native.h"
#include "sys/temporary_file.h"

namespace inkweave::sys {

namespace {

const int kStoppingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A handler can only reach static storage.
volatile std::sig_atomic_t pendingSignal = 0;

void SetAction(int signal, void (*action)(int)) {
  struct sigaction handler {};
  handler.sa_handler = action;
  ::sigemptyset(&handler.sa_mask);
  ::sigaction(signal, &handler, nullptr);
}

extern "C" void NoteStopSignal(int signal) {
  if (pendingSignal != 0) {
    // Asked twice: the default action, now, with no temporary file left
    // beside the outputs being written.
    sys::RemoveTemporaryFilesNow();
    SetAction(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  pendingSignal = signal;
}

struct sigaction previousActions[std::size(kStoppingSignals)];

}  // namespace

// A request is the signal that brought it.
struct NativeStop {
  static StopRequest Of(int signal) { return StopRequest(signal); }
  static int Signal(StopRequest request) { return request.reason_; }
};

StopRequestHandlers::StopRequestHandlers() {
  struct sigaction handler {};
  handler.sa_handler = NoteStopSignal;
  ::sigemptyset(&handler.sa_mask);
  // Interrupted system calls carry on: the libraries that read and write
  // books are not all written to retry them. Waiting for input goes through
  // ppoll(), which a signal always interrupts.
  handler.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kStoppingSignals); ++i) {
    ::sigaction(kStoppingSignals[i], &handler, &previousActions[i]);
  }
}

StopRequestHandlers::~StopRequestHandlers() {
  for (std::size_t i = 0; i < std::size(kStoppingSignals); ++i) {
    ::sigaction(kStoppingSignals[i], &previousActions[i], nullptr);
  }
}

StopRequest PendingStopRequest() { return NativeStop::Of(pendingSignal); }

void ForgetStopRequest() { pendingSignal = 0; }

StopRequest AwaitInputOrStopRequest(Stream input) {
  // The stopping signals are held back between the look at the flag and the
  // wait, and let through only inside ppoll(), so none slips in between.
  sigset_t stopping, previous;
  ::sigemptyset(&stopping);
  for (int signal : kStoppingSignals) ::sigaddset(&stopping, signal);
  ::pthread_sigmask(SIG_BLOCK, &stopping, &previous);
  pollfd ready{NativeFile::Descriptor(input), POLLIN, 0};
  int signal = 0;
  while ((signal = pendingSignal) == 0 && ::ppoll(&ready, 1, nullptr, &previous) < 0 && errno == EINTR) {
  }
  if (signal == 0) signal = pendingSignal;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return NativeStop::Of(signal);
}

void StartThreadsLeavingStopRequestsHere(const std::function<void()>& startThreads) {
  sigset_t handled, previous;
  ::sigemptyset(&handled);
  for (int signal : kStoppingSignals) ::sigaddset(&handled, signal);
  ::sigaddset(&handled, SIGTSTP);
  ::sigaddset(&handled, SIGCONT);
  ::pthread_sigmask(SIG_BLOCK, &handled, &previous);
  struct MaskBack {
    const sigset_t& Mask;
    ~MaskBack() { ::pthread_sigmask(SIG_SETMASK, &Mask, nullptr); }
  } back{previous};
  startThreads();
}

void IgnoreBrokenPipes() { SetAction(SIGPIPE, SIG_IGN); }

void EndAsStopped(StopRequest request) {
  if (!request) return;
  const int signal = NativeStop::Signal(request);
  SetAction(signal, SIG_DFL);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
}

}  // namespace inkweave::sys
