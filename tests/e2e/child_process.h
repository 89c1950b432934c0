// The built binary as a child process that a test talks to while it runs:
// its standard input and output in the test's hands, signals sent to it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace inkweave::test {

// A safety limit for waits on the child, so that a fault fails the test
// instead of hanging it; nothing is measured against it.
constexpr std::chrono::seconds kPatience{60};

// Starts the binary with the arguments, in a session of its own, with in and
// out as its standard input and output (out -1: closed), err as its standard
// error (-1: thrown away), no core file and TMPDIR set.
inline pid_t StartBinary(const std::vector<std::string>& args, int in, int out, const std::string& tmpdir,
                         int err = -1) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setsid();
  struct rlimit noCore {
    0, 0
  };
  ::setrlimit(RLIMIT_CORE, &noCore);
  // Opened before the standard output may be closed, so that it does not
  // take the place of the standard output.
  const int errFd = err >= 0 ? err : ::open("/dev/null", O_WRONLY);
  ::dup2(in, 0);
  if (out < 0) {
    ::close(1);
  } else {
    ::dup2(out, 1);
  }
  ::dup2(errFd, 2);
  ::setenv("TMPDIR", tmpdir.c_str(), 1);
  std::vector<char*> argv{const_cast<char*>(INKWEAVE_BINARY)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(INKWEAVE_BINARY, argv.data());
  ::_exit(127);
}

// The exit code, or minus the signal that ended the process. A child still
// running when the patience runs out fails the test and is killed, so that a
// run that hangs shows as a failure here and not as a stalled suite.
inline int WaitFor(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  int status = 0;
  for (;;) {
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the run did not end within " << kPatience.count() << " s; killed";
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    ::usleep(1000);
  }
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// The child has ended (it is left to WaitFor to collect).
inline bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Reads what fd holds until nothing more comes for a while (or it closes).
inline std::string Drain(int fd) {
  std::string out;
  pollfd ready{fd, POLLIN, 0};
  char buffer[4096];
  while (::poll(&ready, 1, 300) > 0) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  return out;
}

// Reads from fd and appends to out until out holds text, fd closes or the
// patience runs out.
inline void ReadUntil(int fd, const std::string& text, std::string& out) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace inkweave::test
