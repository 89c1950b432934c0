/*
 * Sorts failures from two numbering schemes, Windows error codes and the C runtime's errno values,
 * into one set of ErrorKind values. Four switches translate between kinds and numbers, and the
 * SystemError members at the end choose among them. An error keeps its kind, its original number
 * and a flag telling which scheme the number belongs to. That flag must match the number, since it
 * decides how the number is later read: 5 is ERROR_ACCESS_DENIED to Windows but EIO to the C
 * runtime.
 */
#include "sys/error.h"

#include <cerrno>
#include <cstring>

#include "base/exceptions.h"
#include "sys/windows/native.h"

namespace inkweave::sys {

namespace {

// Codes MinGW's headers do not name.
constexpr int kDiskQuotaExceeded = 1295;
constexpr int kStoppedOnSymbolicLink = 681;

// Several codes share one kind, so the kind alone cannot give the code back. A code not listed
// becomes Other, and FromCode still keeps its number for the message.
ErrorKind KindOf(int code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ErrorKind::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return ErrorKind::Exists;
    case ERROR_DIRECTORY: return ErrorKind::NotAFolder;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD: return ErrorKind::AccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded: return ErrorKind::NoSpace;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return ErrorKind::NameTooLong;
    case ERROR_CANT_RESOLVE_FILENAME:
    case kStoppedOnSymbolicLink: return ErrorKind::TooManyLinks;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case ERROR_USER_MAPPED_FILE: return ErrorKind::Busy;
    case ERROR_OPERATION_ABORTED: return ErrorKind::Interrupted;
    case ERROR_FILE_TOO_LARGE: return ErrorKind::TooLarge;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ErrorKind::NoMemory;
    case ERROR_INVALID_HANDLE: return ErrorKind::NotATerminal;  // what the console calls give any other handle
    default: return ErrorKind::Other;
  }
}

// The code this system gives a failure of the kind.
int CodeOf(ErrorKind kind) {
  // There is no default case, so a compiler that checks switches over enums can point out a kind
  // added later but not handled here.
  switch (kind) {
    case ErrorKind::NotFound: return ERROR_FILE_NOT_FOUND;
    case ErrorKind::Exists: return ERROR_ALREADY_EXISTS;
    case ErrorKind::NotAFolder: return ERROR_DIRECTORY;
    case ErrorKind::IsAFolder: return ERROR_ACCESS_DENIED;  // what opening a folder as a file gives
    case ErrorKind::AccessDenied: return ERROR_ACCESS_DENIED;
    case ErrorKind::NoSpace: return ERROR_DISK_FULL;
    case ErrorKind::NameTooLong: return ERROR_FILENAME_EXCED_RANGE;
    case ErrorKind::TooManyLinks: return ERROR_CANT_RESOLVE_FILENAME;
    case ErrorKind::Busy: return ERROR_LOCK_VIOLATION;
    case ErrorKind::Interrupted: return ERROR_OPERATION_ABORTED;
    case ErrorKind::TooLarge: return ERROR_FILE_TOO_LARGE;
    case ErrorKind::NoMemory: return ERROR_NOT_ENOUGH_MEMORY;
    case ErrorKind::NotATerminal: return ERROR_INVALID_HANDLE;
    case ErrorKind::Other: break;
  }
  // Reached for Other, which has no code of its own.
  return ERROR_GEN_FAILURE;
}

// The C runtime's errno values, as libraries report failures.
ErrorKind KindOfLibraryCode(int code) {
  // Only for errno values: many Windows codes have the same small numbers with other meanings.
  switch (code) {
    case ENOENT: return ErrorKind::NotFound;
    case EEXIST: return ErrorKind::Exists;
    case ENOTDIR: return ErrorKind::NotAFolder;
    case EISDIR: return ErrorKind::IsAFolder;
    case EACCES:
    case EPERM:
    case EROFS: return ErrorKind::AccessDenied;
    case ENOSPC: return ErrorKind::NoSpace;
    case ENAMETOOLONG: return ErrorKind::NameTooLong;
    case EBUSY: return ErrorKind::Busy;
    case EINTR: return ErrorKind::Interrupted;
    case EFBIG: return ErrorKind::TooLarge;
    case ENOMEM: return ErrorKind::NoMemory;
    case ENOTTY: return ErrorKind::NotATerminal;
    default: return ErrorKind::Other;
  }
}

// Used for errors that did not come from a library. ERROR_SHARING_VIOLATION, for example, becomes
// Busy and leaves here as EBUSY.
int LibraryCodeOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound: return ENOENT;
    case ErrorKind::Exists: return EEXIST;
    case ErrorKind::NotAFolder: return ENOTDIR;
    case ErrorKind::IsAFolder: return EISDIR;
    case ErrorKind::AccessDenied: return EACCES;
    case ErrorKind::NoSpace: return ENOSPC;
    case ErrorKind::NameTooLong: return ENAMETOOLONG;
    case ErrorKind::TooManyLinks: return EMLINK;
    case ErrorKind::Busy: return EBUSY;
    case ErrorKind::Interrupted: return EINTR;
    case ErrorKind::TooLarge: return EFBIG;
    case ErrorKind::NoMemory: return ENOMEM;
    case ErrorKind::NotATerminal: return ENOTTY;
    case ErrorKind::Other: break;
  }
  return EIO;
}

// The system's own text for the code, in the user's language.
std::string TextOfCode(int code) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address here,
  // hence the cast of a pointer to this pointer below. The buffer must be released with LocalFree.
  wchar_t* text = nullptr;
  // No arguments are passed, so placeholders such as %1 in a message must be left as they are.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD length =
      ::FormatMessageW(flags, nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // A code without a system message still gives its number, such as "Error 12345".
  if (length == 0 || text == nullptr) return "Error " + std::to_string(code);
  std::string message = Utf8(std::wstring_view(text, length));
  ::LocalFree(text);
  return message;
}

}  // namespace

// The kind is stored as given, not worked out from the code: IsAFolder gets ERROR_ACCESS_DENIED,
// which KindOf would turn into AccessDenied.
SystemError::SystemError(ErrorKind kind) : SystemError(kind, CodeOf(kind), false) {}

SystemError SystemError::FromCode(int code) { return SystemError(KindOf(code), code, false); }

SystemError SystemError::FromLibraryCode(int code) { return SystemError(KindOfLibraryCode(code), code, true); }

// A library's own number comes back unchanged, even one whose kind is Other.
int SystemError::LibraryCode() const { return fromLibrary_ ? code_ : LibraryCodeOf(kind_); }

std::string SystemError::SystemText() const {
  // Each scheme has its own source of text. The string copies what strerror returns, whose buffer
  // a later call may overwrite.
  return fromLibrary_ ? std::string(std::strerror(code_)) : TextOfCode(code_);
}

}  // namespace inkweave::sys
