// The program's failures: one common base that carries a message, and one
// type per kind of failure. The name a report line shows is the type's name.
#pragma once

#include <stdexcept>
#include <string>

namespace inkweave {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
  virtual const char* ClassName() const noexcept { return "Exception"; }
};

#define INKWEAVE_DECLARE_EXCEPTION(Name)                                \
  class Name : public Exception {                                       \
   public:                                                              \
    using Exception::Exception;                                         \
    const char* ClassName() const noexcept override { return #Name; }  \
  }

// A console or file operation failed; the message holds the system's text.
INKWEAVE_DECLARE_EXCEPTION(EInOutError);
// A text is not well-formed XML.
INKWEAVE_DECLARE_EXCEPTION(EDOMParseError);
// A node operation was asked of a node that cannot do it.
INKWEAVE_DECLARE_EXCEPTION(EXMLDocError);
// A text that should hold a whole number does not.
INKWEAVE_DECLARE_EXCEPTION(EConvertError);
// A zip archive without its end record: not an archive, or cut short.
INKWEAVE_DECLARE_EXCEPTION(EIncompleteZip);
// A zip archive whose directory or data is damaged.
INKWEAVE_DECLARE_EXCEPTION(EBadZipFile);
// Memory ran out (std::bad_alloc is reported under this name).
INKWEAVE_DECLARE_EXCEPTION(EOutOfMemory);

#undef INKWEAVE_DECLARE_EXCEPTION

}  // namespace inkweave
