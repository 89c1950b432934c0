// The program's failures: one common base that carries a message and the
// label a report line shows for its kind ("EInOutError: ..."), and one type
// per kind of failure.
#pragma once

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

}  // namespace inkweave
