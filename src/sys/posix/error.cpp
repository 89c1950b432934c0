/*
 * Translates between errno values and the program's kinds of failure, in both directions. A
 * failure the system reported keeps its exact code beside the broader kind, while one the program
 * finds itself starts from a kind and gets one representative code. The text is looked up from the
 * code, not the kind, and only when asked for.
 */
#include "sys/error.h"

#include <cerrno>
#include <cstring>

#include "base/exceptions.h"

namespace inkweave::sys {

namespace {

// Codes that share a kind stay distinct in code_: EROFS becomes AccessDenied, but its text still
// speaks of a read-only file system.
ErrorKind KindOf(int code) {
  switch (code) {
    case ENOENT: return ErrorKind::NotFound;
    case EEXIST: return ErrorKind::Exists;
    case ENOTDIR: return ErrorKind::NotAFolder;
    case EISDIR: return ErrorKind::IsAFolder;
    case EACCES:
    case EPERM:
    case EROFS: return ErrorKind::AccessDenied;
    case ENOSPC:
    case EDQUOT: return ErrorKind::NoSpace;
    case ENAMETOOLONG: return ErrorKind::NameTooLong;
    case ELOOP:
    case EMLINK: return ErrorKind::TooManyLinks;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so a separate case for EAGAIN would not
    // compile there.
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY: return ErrorKind::Busy;
    case EINTR: return ErrorKind::Interrupted;
    case EFBIG: return ErrorKind::TooLarge;
    case ENOMEM: return ErrorKind::NoMemory;
    case ENOTTY: return ErrorKind::NotATerminal;
    default: return ErrorKind::Other;
  }
}

// The code this system gives a failure of the kind.
int CodeOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound: return ENOENT;
    case ErrorKind::Exists: return EEXIST;
    case ErrorKind::NotAFolder: return ENOTDIR;
    case ErrorKind::IsAFolder: return EISDIR;
    case ErrorKind::AccessDenied: return EACCES;
    case ErrorKind::NoSpace: return ENOSPC;
    case ErrorKind::NameTooLong: return ENAMETOOLONG;
    case ErrorKind::TooManyLinks: return ELOOP;
    case ErrorKind::Busy: return EWOULDBLOCK;
    case ErrorKind::Interrupted: return EINTR;
    case ErrorKind::TooLarge: return EFBIG;
    case ErrorKind::NoMemory: return ENOMEM;
    case ErrorKind::NotATerminal: return ENOTTY;
    case ErrorKind::Other: break;
  }
  // Other ends here; KindOf(EIO) gives Other again, so the kind survives the round trip.
  return EIO;
}

}  // namespace

SystemError::SystemError(ErrorKind kind) : SystemError(kind, CodeOf(kind), false) {}

SystemError SystemError::FromCode(int code) { return SystemError(KindOf(code), code, false); }

// The C library's errno values are the system's own here.
SystemError SystemError::FromLibraryCode(int code) { return SystemError(KindOf(code), code, true); }

int SystemError::LibraryCode() const { return code_; }

// Copied into a string at once, as a later strerror call may overwrite its buffer.
std::string SystemError::SystemText() const { return std::strerror(code_); }

}  // namespace inkweave::sys
