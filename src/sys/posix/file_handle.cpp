/*
 * Gives one open descriptor a single owner: moving a File leaves kNone in the source, so the
 * descriptor is closed once. Reads and writes pass through Retried, and failures come back as the
 * SystemError made from errno. ReadSome and WriteAll advance the file position, which Rewind sets
 * back to the start; ReadAt and WriteAt carry their own offset and leave it alone.
 */
#include "sys/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/posix/native.h"

namespace inkweave::sys {

namespace {

// Makes a read or write again while a signal interrupts it: the count it
// gives, or the failure.
template <typename Call>
Result<std::size_t> Retried(Call call) noexcept {
  for (;;) {
    ssize_t done = call();
    if (done >= 0) return static_cast<std::size_t>(done);
    if (errno != EINTR) return LastError();
  }
}

}  // namespace

File::~File() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }

File& File::operator=(File&& other) noexcept {
  // Without this check a self-move would close the descriptor and then forget it.
  if (this != &other) {
    if (handle_ != kNone) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

Result<File> File::OpenForReading(const std::string& path, Links links) {
  // When links are refused, a link as the last part of the path fails with ELOOP, and O_NONBLOCK
  // keeps the open from waiting on a FIFO that has no writer.
  const int flags = links == Links::Follow ? O_RDONLY | O_CLOEXEC : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return LastError();
  return File(fd);
}

bool File::IsOpen() const { return handle_ != kNone; }

Result<FileFacts> File::Describe() const {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return LastError();
  FileFacts facts;
  facts.Regular = S_ISREG(st.st_mode);
  facts.Folder = S_ISDIR(st.st_mode);
  facts.Size = static_cast<std::uint64_t>(st.st_size);
  facts.Modified = st.st_mtime;
  facts.Permissions = st.st_mode & 07777;
  return facts;
}

Result<std::size_t> File::ReadSome(void* buffer, std::size_t size) {
  return Retried([&] { return ::read(static_cast<int>(handle_), buffer, size); });
}

Result<std::size_t> File::ReadAt(void* buffer, std::size_t size, std::uint64_t offset) const {
  return Retried([&] { return ::pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset)); });
}

Result<std::size_t> File::WriteAt(const void* data, std::size_t size, std::uint64_t offset) {
  return Retried([&] { return ::pwrite(static_cast<int>(handle_), data, size, static_cast<off_t>(offset)); });
}

Status File::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    Result<std::size_t> written =
        Retried([&] { return ::write(static_cast<int>(handle_), bytes.data(), bytes.size()); });
    if (!written) return written.Error();
    // A write may take only part: of 10 bytes with 4 written, the next turn starts at the fifth.
    bytes.remove_prefix(written.Value());
  }
  return {};
}

Status File::Rewind() {
  if (::lseek(static_cast<int>(handle_), 0, SEEK_SET) != 0) return LastError();
  return {};
}

Status File::Close() {
  if (handle_ == kNone) return {};
  const int fd = static_cast<int>(handle_);
  // Cleared before the close, so that the destructor does not close the number again after a
  // failure.
  handle_ = kNone;
  if (::close(fd) != 0) return LastError();
  return {};
}

}  // namespace inkweave::sys
