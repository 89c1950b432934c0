// Opening files and reading and writing them by descriptor, for the layers
// that read books and archives: each call gives the errno value of a failure
// (0, or a count, on success), and a read or write that a signal interrupts
// is made again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sys/file_descriptor.h"

namespace inkweave::sys {

// Whether opening follows a symbolic link at the path. Refuse: the opening
// fails with ELOOP, and it does not wait for the other end of a pipe.
enum class Links { Follow, Refuse };

// Opens path for reading only (close-on-exec). When it fails, the descriptor
// is not open and error holds why.
FileDescriptor OpenForReading(const std::string& path, int& error, Links links = Links::Follow) noexcept;

// What the system tells of an open file.
struct OpenFileFacts {
  bool Regular = false;       // a regular file
  bool Folder = false;        // a folder
  std::uint64_t Size = 0;     // in bytes, as the system gives it
  std::int64_t Modified = 0;  // seconds since the epoch
  unsigned Permissions = 0;   // the permission bits
};
// 0 with facts filled, or the errno value.
int DescribeOpenFile(int fd, OpenFileFacts& facts) noexcept;

// Up to size bytes from the current position: the count read, 0 at the end,
// or -1 with error set.
std::int64_t ReadSome(int fd, void* buffer, std::size_t size, int& error) noexcept;
// Up to size bytes at offset, the current position left as it is: the count
// read, 0 at the end, or -1 with error set.
std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset, int& error) noexcept;
// Up to size bytes written at offset: the count written, or -1 with error set.
std::int64_t WriteAt(int fd, const void* data, std::size_t size, std::uint64_t offset, int& error) noexcept;
// Moves back to the start of the file; false when it cannot (a pipe).
bool Rewind(int fd) noexcept;

// The file at path (a link is not followed), as long as it was when opened,
// into bytes, which it replaces: 0, or the errno value (bytes then hold what
// was read).
int ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace inkweave::sys
