// A file of the system, open: read, written, described and closed through
// the one object that owns it. A read or write that the system interrupts
// (to deliver a request to stop) is made again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sys/result.h"

namespace inkweave::sys {

// Whether opening follows a symbolic link at the path. Refuse: opening a link
// fails (TooManyLinks), and it does not wait for the other end of a pipe.
enum class Links { Follow, Refuse };

// What the system tells of an open file.
struct FileFacts {
  bool Regular = false;       // a regular file
  bool Folder = false;        // a folder
  std::uint64_t Size = 0;     // in bytes, as the system gives it
  std::int64_t Modified = 0;  // seconds since the epoch
  unsigned Permissions = 0;   // the permission bits
};

class File {
 public:
  // No file.
  File() = default;
  // Closes the file, if one is open.
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens path for reading only; programs the process starts do not inherit it.
  static Result<File> OpenForReading(const std::string& path, Links links = Links::Follow);

  bool IsOpen() const;
  Result<FileFacts> Describe() const;
  // Up to size bytes from the current position: the count read, 0 at the end.
  Result<std::size_t> ReadSome(void* buffer, std::size_t size);
  // Up to size bytes at offset, the current position left as it is.
  Result<std::size_t> ReadAt(void* buffer, std::size_t size, std::uint64_t offset) const;
  // Up to size bytes written at offset: the count written.
  Result<std::size_t> WriteAt(const void* data, std::size_t size, std::uint64_t offset);
  // Every byte, written at the current position, short writes made up.
  Status WriteAll(std::string_view bytes);
  // Back to the start of the file; fails for a pipe.
  Status Rewind();
  // Closes the file now.
  Status Close();

 private:
  friend struct NativeFile;  // the side's own access to the system's handle
  static constexpr std::intptr_t kNone = -1;
  explicit File(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kNone;
};

// The file at path (a link is not followed), as long as it was when opened.
Result<std::string> ReadWholeFile(const std::string& path);

}  // namespace inkweave::sys
