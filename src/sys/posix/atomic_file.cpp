#include "sys/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/exceptions.h"
#include "sys/fs.h"
#include "sys/temporary_file.h"

namespace inkweave::sys {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
  RaiseIoError(std::string(what) + " \"" + path + "\". " + SystemErrorText(error), error);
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
  CommitWrittenFile(*WriteBeside(path, write), path);
}

std::unique_ptr<TemporaryFile> WriteBeside(const std::string& path, const std::function<int(int fd)>& write) {
  auto temporary = std::make_unique<TemporaryFile>(path);
  if (temporary->Descriptor() < 0) {
    struct stat existing;
    if (::lstat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) Fail("Cannot create file", path, EISDIR);
    Fail("Cannot create file", path, temporary->CreationError());
  }
  if (int error = write(temporary->Descriptor()); error != 0) Fail("Cannot write file", path, error);
  return temporary;
}

void CommitWrittenFile(TemporaryFile& written, const std::string& path) {
  struct stat existing;
  const bool replaces = ::lstat(path.c_str(), &existing) == 0;
  if (replaces && S_ISDIR(existing.st_mode)) Fail("Cannot create file", path, EISDIR);
  int error = 0;
  const char* what = "Cannot write file";
  // A file written in full and closed, to wait for its turn without holding
  // a descriptor, is opened again by its name when it replaces one.
  if (replaces && written.Descriptor() < 0) error = written.Reopen();
  const int fd = written.Descriptor();
  // A replaced file keeps its permission bits; a link gives way to a plain
  // file with the usual ones, whatever the file it led to allowed.
  if (error == 0 && replaces && S_ISREG(existing.st_mode) && ::fchmod(fd, existing.st_mode & 07777) != 0) error = errno;
  if (error == 0 && replaces && ::fsync(fd) != 0) error = errno;
  if (int closed = written.Close(); error == 0) error = closed;
  if (error == 0) {
    error = written.CommitTo(path);
    what = "Cannot create file";
  }
  if (error != 0) Fail(what, path, error);
  if (replaces) SyncFolderOf(path);
}

}  // namespace inkweave::sys
