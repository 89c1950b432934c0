/*
 * Opens, describes, reads and writes files through plain descriptors, handing back errno values,
 * except that Rewind says only whether it worked. Reads and writes share Retried, where -1 marks a
 * failure and 0 from a read the end of the file. ReadWholeFile chains the others: it opens without
 * following a link, takes the size, then fills the string.
 */
#include "sys/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace inkweave::sys {

namespace {

// The descriptor, or a closed one with error set.
FileDescriptor Opened(int fd, int& error) noexcept {
  // errno means something only after a failed call, so success stores 0 over whatever error held.
  error = fd >= 0 ? 0 : errno;
  return FileDescriptor(fd);
}

// Makes a read or write again while a signal interrupts it: its result, or
// -1 with error set.
template <typename Call>
std::int64_t Retried(Call call, int& error) noexcept {
  for (;;) {
    ssize_t done = call();
    if (done >= 0) return done;
    if (errno == EINTR) continue;
    error = errno;
    return -1;
  }
}

}  // namespace

FileDescriptor OpenForReading(const std::string& path, int& error, Links links) noexcept {
  const int flags = links == Links::Follow ? O_RDONLY | O_CLOEXEC : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  return Opened(::open(path.c_str(), flags), error);
}

int DescribeOpenFile(int fd, OpenFileFacts& facts) noexcept {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  facts.Regular = S_ISREG(st.st_mode);
  facts.Folder = S_ISDIR(st.st_mode);
  facts.Size = static_cast<std::uint64_t>(st.st_size);
  facts.Modified = st.st_mtime;
  facts.Permissions = st.st_mode & 07777;
  return 0;
}

std::int64_t ReadSome(int fd, void* buffer, std::size_t size, int& error) noexcept {
  return Retried([&] { return ::read(fd, buffer, size); }, error);
}

std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset, int& error) noexcept {
  return Retried([&] { return ::pread(fd, buffer, size, static_cast<off_t>(offset)); }, error);
}

std::int64_t WriteAt(int fd, const void* data, std::size_t size, std::uint64_t offset, int& error) noexcept {
  return Retried([&] { return ::pwrite(fd, data, size, static_cast<off_t>(offset)); }, error);
}

bool Rewind(int fd) noexcept { return ::lseek(fd, 0, SEEK_SET) == 0; }

// A failure to open or describe returns before bytes is touched; a failing read keeps what came
// before it and returns the error.
int ReadWholeFile(const std::string& path, std::string& bytes) {
  int error = 0;
  FileDescriptor file = OpenForReading(path, error, Links::Refuse);
  if (!file.IsOpen()) return error;
  OpenFileFacts facts;
  if ((error = DescribeOpenFile(file.Get(), facts)) != 0) return error;
  // Read straight into its place, up to the size the file had when opened.
  bytes.assign(static_cast<std::size_t>(facts.Size), '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    const std::int64_t got = ReadSome(file.Get(), bytes.data() + have, bytes.size() - have, error);
    // 0 means the file shrank after its size was taken: with 100 bytes expected and 60 read, the
    // resize below leaves 60 and error stays 0.
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return error;
}

}  // namespace inkweave::sys
