// What every side shares of a failure: the trimming of the system's text and
// the exception it is raised as.
#include "sys/error.h"

#include "base/exceptions.h"

namespace inkweave::sys {

std::string SystemError::Message() const {
  std::string text = SystemText();
  while (!text.empty()) {
    unsigned char last = static_cast<unsigned char>(text.back());
    if (last > ' ' && last != '.') break;
    text.pop_back();
  }
  return text;
}

void SystemError::Raise(std::string_view lead) const {
  std::string message(lead);
  message += Message();
  if (kind_ == ErrorKind::NoSpace) throw NoSpaceError(message);
  throw IoError(message);
}

}  // namespace inkweave::sys
