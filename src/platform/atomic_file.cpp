#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "platform/exceptions.h"
#include "platform/fs.h"

namespace inkweave::fs {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
  throw EInOutError(std::string(what) + " \"" + path + "\". " + SystemErrorText(error));
}

// The file a symbolic link leads to; the path itself when it is no link or
// the link dangles.
std::string ResolvedTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

// Creates a new, empty file beside the target under a name nobody uses.
// Returns the descriptor, or -1 with errno set.
int CreateTemporary(const std::string& target, std::string& temporaryPath) {
  std::string prefix = FolderPart(target) + "." + FileNamePart(target) + ".tmp";
  static unsigned counter = 0;
  auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned long long tag = seed ^ (static_cast<unsigned long long>(::getpid()) << 20) ^ (++counter * 7919ULL);
    temporaryPath = prefix + std::to_string(tag % 1000000007ULL);
    int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Makes the rename itself durable. A failure here leaves the new content in
// place, so it is not reported.
void SyncFolder(const std::string& target) {
  std::string folder = FolderPart(target);
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

void WriteFileAtomically(const std::string& path, const std::function<int(int fd)>& write) {
  std::string target = ResolvedTarget(path);
  struct stat existing;
  bool replaces = ::stat(target.c_str(), &existing) == 0;
  if (replaces && S_ISDIR(existing.st_mode)) Fail("Cannot create file", path, EISDIR);

  std::string temporary;
  int fd = CreateTemporary(target, temporary);
  if (fd < 0) Fail("Cannot create file", path, errno);

  int error = 0;
  const char* what = "Cannot write file";
  if (replaces && ::fchmod(fd, existing.st_mode & 07777) != 0) error = errno;
  if (error == 0) {
    try {
      error = write(fd);
    } catch (...) {
      ::close(fd);
      ::unlink(temporary.c_str());
      throw;
    }
  }
  if (error == 0 && replaces && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
    error = errno;
    what = "Cannot create file";
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
    Fail(what, path, error);
  }
  if (replaces) SyncFolder(target);
}

}  // namespace inkweave::fs
