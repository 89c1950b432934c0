/*
 * Closes the descriptor a FileDescriptor holds: Reset ignores a failing close, Close returns its
 * errno.
 */
#include "sys/file_descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace inkweave::sys {

void FileDescriptor::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int FileDescriptor::Close() {
  int fd = Release();
  if (fd < 0) return 0;
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace inkweave::sys
