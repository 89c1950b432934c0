// RunProgram on POSIX: fork and exec with both outputs on pipes, read
// together with poll until both close or the time runs out; the ending and
// the peak memory from wait4.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "support/posix/command.h"
#include "support/test_support.h"

namespace inkweave::test {

namespace {

// Applied in the child between fork and exec; whether it could be.
bool SetLimit(int resource, const std::optional<std::uint64_t>& limit) {
  // No limit asked for counts as success, so the caller gives up only when setrlimit fails.
  if (!limit) return true;
  const rlimit both{*limit, *limit};
  return ::setrlimit(resource, &both) == 0;
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& args, const RunOptions& options) {
  // Built before fork, and kept alive here because the child's exec uses its pointers.
  Command command(args, options.Env);
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child leads a process group of its own, so that the kill of -pid at a timeout also reaches
  // the processes it started in that group.
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(devnull, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    // Exit code 126 tells a failed setup from 127, a failed exec. The folder changes before exec,
    // so a relative program path with a slash is looked up from WorkingDir.
    if (!options.WorkingDir.empty() && ::chdir(options.WorkingDir.c_str()) != 0) ::_exit(126);
    if (!SetLimit(RLIMIT_AS, options.AddressSpaceLimit) || !SetLimit(RLIMIT_NOFILE, options.OpenFileLimit)) {
      ::_exit(126);
    }
    ::execvpe(command.Program(), command.Args(), command.Environment());
    ::_exit(127);
  }
  ::close(devnull);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The parent has closed its write ends by now; while it held them, the pipes would never report
  // their end.
  RunResult result;
  auto deadline = std::chrono::steady_clock::now() + options.Timeout;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.Out, &result.Err};
  // Counts the pipes not yet at their end. Reading both in one loop keeps the child from blocking
  // on a full pipe while the other is being read.
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // What was read so far stays in the result; the killed child is still collected below, which
      // makes ExitCode -9.
      result.TimedOut = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up also leads to a read, since data may still be in the pipe; only a read of 0
      // bytes marks the end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe can be read on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Only pipes left open by an early break are still 0 or above here.
  for (auto& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // Linux gives ru_maxrss in KiB, so it needs no conversion.
  result.PeakRssKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.ExitCode = -WTERMSIG(status);
  return result;
}

}  // namespace inkweave::test
