// The program's failures: one common base that carries a message and the
// label a report line shows for its kind ("EInOutError: ..."), and one type
// per kind of failure.
#pragma once

#include <new>
#include <optional>
#include <stdexcept>
#include <string>

namespace inkweave {

class Error : public std::runtime_error {
 public:
  Error(const char* label, const std::string& message) : std::runtime_error(message), label_(label) {}
  std::string Message() const { return what(); }
  // The kind of failure as report lines name it.
  const char* Label() const noexcept { return label_; }

 private:
  const char* label_;
};

// A console or file operation failed; the message holds the system's text.
struct IoError : Error {
  explicit IoError(const std::string& message) : Error("EInOutError", message) {}
};
// A file could not be written for lack of room on its disk (or under its
// owner's quota): shown as any IoError, but a writer that can make room may
// try once more.
struct NoSpaceError : IoError {
  using IoError::IoError;
};
// A text is not well-formed XML.
struct XmlParseError : Error {
  explicit XmlParseError(const std::string& message) : Error("EDOMParseError", message) {}
};
// A node operation was asked of a node that cannot do it.
struct XmlNodeError : Error {
  explicit XmlNodeError(const std::string& message) : Error("EXMLDocError", message) {}
};
// A text that should hold a whole number does not.
struct NumberFormatError : Error {
  explicit NumberFormatError(const std::string& message) : Error("EConvertError", message) {}
};
// A zip archive without its end record: not an archive, or cut short.
struct IncompleteZipError : Error {
  explicit IncompleteZipError(const std::string& message) : Error("EIncompleteZip", message) {}
};
// A zip archive whose directory or data is damaged.
struct BadZipError : Error {
  explicit BadZipError(const std::string& message) : Error("EBadZipFile", message) {}
};
// A book would grow past the bound set for its size, and its work stops.
struct LimitExceededError : Error {
  explicit LimitExceededError(const std::string& message) : Error("ELimitExceeded", message) {}
};
// Memory ran out; std::bad_alloc is reported under this label too.
struct OutOfMemoryError : Error {
  explicit OutOfMemoryError(const std::string& message) : Error("EOutOfMemory", message) {}
};
inline constexpr char kOutOfMemoryLabel[] = "EOutOfMemory";

// A failure as a report line shows it: the label of its kind and its message.
struct FailureText {
  std::string Label;
  std::string Message;
};

// Runs work, and returns the failure that ended it, if any: one of the
// program's own (Error) by its label and message, and a lack of memory
// (std::bad_alloc) as "Out of memory" under kOutOfMemoryLabel. Any other
// exception goes on.
template <typename Work>
std::optional<FailureText> CatchFailure(Work&& work) {
  try {
    work();
  } catch (const Error& failure) {
    return FailureText{failure.Label(), failure.Message()};
  } catch (const std::bad_alloc&) {
    return FailureText{kOutOfMemoryLabel, "Out of memory"};
  }
  return std::nullopt;
}

}  // namespace inkweave
