#include "sys/stop_requests.h"

#include <atomic>

#include "sys/temporary_file.h"
#include "sys/windows/native.h"

namespace inkweave::sys {

namespace {

// The exit status after a request to stop, as shells report a program
// ended by Ctrl+C.
constexpr UINT kStoppedStatus = 130;
// How long Windows lets a process live once its console is closed.
constexpr DWORD kCloseGrace = 4500;
constexpr DWORD kPipePoll = 20;

// The console event that came, plus one; 0 when none came.
std::atomic<int> pendingEvent{0};

// Set when a request comes: what a wait for input waits on besides the input.
HANDLE StopEvent() {
  static HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// Windows calls it on a thread of its own.
BOOL WINAPI NoteStopRequest(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
  }
  int expected = 0;
  if (!pendingEvent.compare_exchange_strong(expected, static_cast<int>(event) + 1)) {
    // Asked twice: ended now, with no temporary file left beside the
    // outputs being written.
    RemoveTemporaryFilesNow();
    ::ExitProcess(kStoppedStatus);
  }
  ::SetEvent(StopEvent());
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // Windows ends the process as soon as the handler returns: the run is
    // given the time the system allows to stop as it would on Ctrl+C, and
    // what it could not finish leaves no temporary file behind.
    ::Sleep(kCloseGrace);
    RemoveTemporaryFilesNow();
  }
  return TRUE;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

// A request is the console event that brought it, plus one.
struct NativeStop {
  static StopRequest Of(int reason) { return StopRequest(reason); }
  static int Reason(StopRequest request) { return request.reason_; }
};

StopRequestHandlers::StopRequestHandlers() {
  StopEvent();
  ::SetConsoleCtrlHandler(NoteStopRequest, TRUE);
}

StopRequestHandlers::~StopRequestHandlers() { ::SetConsoleCtrlHandler(NoteStopRequest, FALSE); }

StopRequest PendingStopRequest() { return NativeStop::Of(pendingEvent.load()); }

void ForgetStopRequest() {
  pendingEvent.store(0);
  ::ResetEvent(StopEvent());
}

StopRequest AwaitInputOrStopRequest(Stream input) {
  HANDLE handle = NativeFile::Handle(input);
  HANDLE stop = StopEvent();
  if (IsConsole(handle)) {
    HANDLE both[] = {stop, handle};
    while (pendingEvent.load() == 0) {
      const DWORD woke = ::WaitForMultipleObjects(2, both, FALSE, INFINITE);
      if (woke != WAIT_OBJECT_0) break;  // input, or a failed wait: the read tells
    }
  } else if (::GetFileType(handle) == FILE_TYPE_PIPE) {
    // A pipe cannot be waited on: looked at until it has bytes, or its end.
    while (pendingEvent.load() == 0) {
      DWORD available = 0;
      if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0) break;
      ::WaitForSingleObject(stop, kPipePoll);
    }
  }
  // A file, or the NUL device, always has something to read (or its end).
  return NativeStop::Of(pendingEvent.load());
}

// The handler runs on a thread of Windows' own, never on one of these.
void StartThreadsLeavingStopRequestsHere(const std::function<void()>& startThreads) { startThreads(); }

// A write to a pipe nobody reads fails on Windows by itself.
void IgnoreBrokenPipes() {}

void EndAsStopped(StopRequest request) {
  if (!request) return;
  ::ExitProcess(kStoppedStatus);
}

}  // namespace inkweave::sys
