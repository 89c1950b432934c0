// Children on POSIX: fork and exec, a session of the child's own, signals
// sent with kill and endings collected with waitpid.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "support/posix/command.h"
#include "support/process.h"
#include "support/program.h"

namespace inkweave::test {

namespace {

using namespace std::chrono_literals;

// Maps each signal of the tests to the system's own number; Send passes it to kill and EndedBy
// negates it. The 0 after the switch is reached only by a value outside the enum.
int Number(Signal signal) {
  switch (signal) {
    case Signal::Interrupt: return SIGINT;
    case Signal::Terminate: return SIGTERM;
    case Signal::HangUp: return SIGHUP;
    case Signal::Quit: return SIGQUIT;
    case Signal::Kill: return SIGKILL;
    case Signal::Suspend: return SIGTSTP;
    case Signal::Continue: return SIGCONT;
  }
  return 0;
}

int Fd(const Stream* stream, const Stream& otherwise) {
  return static_cast<int>((stream != nullptr ? *stream : otherwise).Native());
}

// Whether the process has a signal sent to it that it has not taken yet.
bool SignalPending(long id) {
  // A status file that cannot be read, as for a process already collected, yields no lines and so
  // counts as nothing pending.
  std::ifstream status("/proc/" + std::to_string(id) + "/status");
  for (std::string line; std::getline(status, line);) {
    // SigPnd holds the signals waiting for the thread, ShdPnd those waiting for the whole process;
    // kill sends to the process.
    if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
    // The mask is hexadecimal and starts after the 7 characters of the label, so any character but
    // 0 and blanks is a waiting signal: a pending SIGINT (2) shows as a mask ending in 2.
    if (line.find_first_not_of("0 \t", 7) != std::string::npos) return true;
  }
  return false;
}

// Keeps both kinds of ending in one number: exit code 3 stays 3, death by SIGKILL (9) becomes -9,
// the value EndedBy(Signal::Kill) gives.
int Ending(int status) { return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status); }

}  // namespace

int EndedBy(Signal signal) { return -Number(signal); }

// Everything that allocates or opens happens before fork; after it the child only makes system
// calls and ends in exec or _exit.
Child StartBinary(const std::vector<std::string>& args, const ChildSetup& setup) {
  std::map<std::string, std::string> variables = WrapperEnvironment(RunEnding::MayBeStopped);
  for (const auto& [name, value] : setup.Env) variables[name] = value;
  // Set last, so setup.Tmpdir wins over a TMPDIR in setup.Env, which in turn wins over the
  // wrapper's variables.
  variables["TMPDIR"] = setup.Tmpdir;
  Command command(ProgramCommandLine(args), variables);

  Child child;
  const Stream null = OpenNullDevice();
  Stream errLog;
  if (setup.Err == nullptr && RunsUnderWrapper()) {
    // The folder belongs to the Child, since Wait reads the log from it after the run has ended.
    child.errLog_ = std::make_unique<TempFolder>();
    errLog = Stream(::open((*child.errLog_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  }
  // These descriptors close on exec, but the copies dup2 makes on 0, 1 and 2 do not, so the
  // program keeps just those.
  const int in = Fd(setup.In, null);
  const int out = Fd(setup.Out, null);
  const int err = Fd(setup.Err, errLog.IsOpen() ? errLog : null);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::dup2(in, 0);
    if (setup.NoOutput) {
      ::close(1);
    } else {
      ::dup2(out, 1);
    }
    ::dup2(err, 2);
    ::execvpe(command.Program(), command.Args(), command.Environment());
    ::_exit(127);
  }
  EXPECT_GT(pid, 0) << "fork failed";
  // After a failed fork id_ stays 0, so Started() is false and no later call signals or waits for
  // a wrong process.
  child.id_ = pid > 0 ? pid : 0;
  return child;
}

int Child::WaitForEnd() {
  const pid_t pid = static_cast<pid_t>(id_);
  const auto deadline = std::chrono::steady_clock::now() + Patience();
  int status = 0;
  for (;;) {
    // WNOHANG returns 0 while the child runs, which lets the loop look at the deadline between
    // sleeps of 1 ms.
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return Ending(status);
    if (ended < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the run did not end within " << Patience().count() << " s; killed";
      ::kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this wait may block; it is repeated only when a signal
      // interrupts it.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return Ending(status);
    }
    std::this_thread::sleep_for(1ms);
  }
}

void Child::KillAndCollect() {
  const pid_t pid = static_cast<pid_t>(id_);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The system may reuse the number once the child is collected, so it must not be kept.
  id_ = 0;
}

bool Child::HasEnded() const {
  siginfo_t info{};
  // WNOWAIT leaves the ending for Wait to collect. While the child still runs, waitid also returns
  // 0 but leaves si_pid 0, hence the comparison.
  return ::waitid(P_PID, static_cast<id_t>(id_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == static_cast<pid_t>(id_);
}

// A child never started has no number: kill would take 0 for the test's own
// process group.
bool Child::Send(Signal signal) const { return Started() && ::kill(static_cast<pid_t>(id_), Number(signal)) == 0; }

void Child::AwaitSignalsTaken() const {
  if (!Started()) return;
  // Running out of patience ends the wait without failing the test.
  const auto deadline = std::chrono::steady_clock::now() + Patience();
  while (SignalPending(id_) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
}

}  // namespace inkweave::test
