// Streams on POSIX: file descriptors, opened close-on-exec so that a child
// gets only the ones it is handed as its standard streams.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "support/process.h"

namespace inkweave::test {

namespace {

int Fd(const Stream& stream) { return static_cast<int>(stream.Native()); }

// Waits up to timeout for from to have something to read (or to close).
bool Readable(const Stream& from, std::chrono::milliseconds timeout) {
  pollfd ready{Fd(from), POLLIN, 0};
  return ::poll(&ready, 1, static_cast<int>(timeout.count())) > 0;
}

// Appends what one read gives; false once from has closed or failed.
bool ReadSome(const Stream& from, std::string& out) {
  char buffer[4096];
  ssize_t got = ::read(Fd(from), buffer, sizeof buffer);
  while (got < 0 && errno == EINTR) got = ::read(Fd(from), buffer, sizeof buffer);
  if (got <= 0) return false;
  out.append(buffer, static_cast<std::size_t>(got));
  return true;
}

}  // namespace

void Stream::Close() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
  handle_ = kNone;
}

Stream OpenNullDevice() { return Stream(::open("/dev/null", O_RDWR | O_CLOEXEC)); }

Pipe MakePipe() {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  return {Stream(ends[0]), Stream(ends[1])};
}

bool MakeNamedPipe(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

Stream OpenForWriting(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR) fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  return Stream(fd);
}

bool Write(const Stream& to, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(Fd(to), text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

std::string Drain(const Stream& from) {
  std::string out;
  while (Readable(from, std::chrono::milliseconds(300)) && ReadSome(from, out)) {
  }
  return out;
}

void ReadUntil(const Stream& from, const std::string& text, std::string& out) {
  const auto deadline = std::chrono::steady_clock::now() + Patience();
  while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (!Readable(from, std::chrono::milliseconds(100))) continue;
    if (!ReadSome(from, out)) break;
  }
}

}  // namespace inkweave::test
