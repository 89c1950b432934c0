#include "sys/file_handle.h"

#include <algorithm>

#include "sys/windows/native.h"

namespace inkweave::sys {

namespace {

// ReadFile and WriteFile take at most this much at once.
constexpr std::size_t kLargestTransfer = 1U << 30;

DWORD Part(std::size_t size) { return static_cast<DWORD>(std::min(size, kLargestTransfer)); }

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// The end of a pipe whose writer is gone, and a read past the end of a file
// at an offset, are the end of input.
bool IsEnd(DWORD error) { return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF; }

}  // namespace

File::~File() {
  if (handle_ != kNone) ::CloseHandle(NativeFile::Handle(*this));
}

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNone) ::CloseHandle(NativeFile::Handle(*this));
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

Result<File> File::OpenForReading(const std::string& path, Links links) {
  // Others may read, write, rename and delete it meanwhile, as on other
  // systems; folders open too (for Describe to tell).
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (links == Links::Refuse) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle =
      ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  File file = NativeFile::Adopt(handle);
  if (links == Links::Refuse) {
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return SystemError(ErrorKind::TooManyLinks);
    }
  }
  return file;
}

bool File::IsOpen() const { return handle_ != kNone; }

Result<FileFacts> File::Describe() const {
  HANDLE handle = NativeFile::Handle(*this);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return LastError();
  FileFacts facts;
  facts.Folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.Regular = !facts.Folder && ::GetFileType(handle) == FILE_TYPE_DISK;
  facts.Size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  facts.Modified = UnixSeconds(info.ftLastWriteTime);
  // The read-only attribute stands for the missing write permissions.
  facts.Permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  if (facts.Folder) facts.Permissions |= 0111;
  return facts;
}

Result<std::size_t> File::ReadSome(void* buffer, std::size_t size) {
  DWORD got = 0;
  if (!::ReadFile(NativeFile::Handle(*this), buffer, Part(size), &got, nullptr)) {
    const DWORD error = ::GetLastError();
    if (IsEnd(error)) return std::size_t{0};
    return SystemError::FromCode(static_cast<int>(error));
  }
  return static_cast<std::size_t>(got);
}

Result<std::size_t> File::ReadAt(void* buffer, std::size_t size, std::uint64_t offset) const {
  // A read at an offset moves a file's position on Windows: callers that
  // read at offsets do not read on from the position as well.
  OVERLAPPED at = At(offset);
  DWORD got = 0;
  if (!::ReadFile(NativeFile::Handle(*this), buffer, Part(size), &got, &at)) {
    const DWORD error = ::GetLastError();
    if (IsEnd(error)) return std::size_t{0};
    return SystemError::FromCode(static_cast<int>(error));
  }
  return static_cast<std::size_t>(got);
}

Result<std::size_t> File::WriteAt(const void* data, std::size_t size, std::uint64_t offset) {
  OVERLAPPED at = At(offset);
  DWORD written = 0;
  if (!::WriteFile(NativeFile::Handle(*this), data, Part(size), &written, &at)) return LastError();
  return static_cast<std::size_t>(written);
}

Status File::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!::WriteFile(NativeFile::Handle(*this), bytes.data(), Part(bytes.size()), &written, nullptr)) {
      return LastError();
    }
    bytes.remove_prefix(written);
  }
  return {};
}

Status File::Rewind() {
  HANDLE handle = NativeFile::Handle(*this);
  if (::GetFileType(handle) != FILE_TYPE_DISK) return SystemError(ErrorKind::Other);
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) return LastError();
  return {};
}

Status File::Close() {
  if (handle_ == kNone) return {};
  HANDLE handle = NativeFile::Handle(*this);
  handle_ = kNone;
  if (!::CloseHandle(handle)) return LastError();
  return {};
}

}  // namespace inkweave::sys
