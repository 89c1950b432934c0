// A failure of the operating system, as every layer sees it: what kind of
// failure it is, in words any system has, the system's own code for it, and
// its text, made here and nowhere else.
#pragma once

#include <string>
#include <string_view>

namespace inkweave::sys {

enum class ErrorKind {
  NotFound,      // no file or folder of that name
  Exists,        // something is there already
  NotAFolder,    // a file where a folder is wanted
  IsAFolder,     // a folder where a file is wanted
  AccessDenied,  // the permissions, or a read-only disk, forbid it
  NoSpace,       // the disk, or the user's share of it, is full
  NameTooLong,   // a name or a path longer than the system takes
  TooManyLinks,  // links that lead round in a loop, or a link where none may be
  Busy,          // held by someone else: a lock, a file in use
  Interrupted,   // the process is ending and makes nothing more
  TooLarge,      // a file larger than may be
  NoMemory,      // the system has no memory to give
  NotATerminal,  // the stream leads to no terminal (or console)
  Other,         // anything else: the code and the text say what
};

class SystemError {
 public:
  // A failure of that kind, with the code and text the system gives such a
  // failure: for one the program finds itself (a folder where it wanted a
  // file) and reports in the system's words.
  explicit SystemError(ErrorKind kind);
  // The failure the system reported by its own code (the side knows which
  // numbers those are).
  static SystemError FromCode(int code);
  // A failure a library reported by a number of the C library's error codes
  // (the system failures libzip passes on, a thread std::thread could not
  // start): on POSIX the system's own code.
  static SystemError FromLibraryCode(int code);

  ErrorKind Kind() const { return kind_; }
  int Code() const { return code_; }
  // Code is one of the C library's error codes (FromLibraryCode), which a
  // system may number otherwise than its own.
  bool FromLibrary() const { return fromLibrary_; }
  // The C library's error code for this failure, for a library that takes
  // one from the program (a libzip source reports failures so): on POSIX
  // the code itself.
  int LibraryCode() const;
  // The system's text for it, without the blanks, control characters and
  // full stops some texts end with ("No such file or directory").
  std::string Message() const;

  // Raises IoError with lead and Message() ("Cannot write file \"a\". " and
  // the text); NoSpaceError, a kind of IoError, for NoSpace.
  [[noreturn]] void Raise(std::string_view lead = {}) const;

 private:
  // The text as the side's system gives it, before the trimming.
  std::string SystemText() const;

  SystemError(ErrorKind kind, int code, bool fromLibrary) : kind_(kind), code_(code), fromLibrary_(fromLibrary) {}

  ErrorKind kind_;
  int code_;
  bool fromLibrary_;  // code is the C library's error code, not the system's own
};

}  // namespace inkweave::sys
