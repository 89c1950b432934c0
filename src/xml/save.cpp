// Saving: the whole document in the form it was loaded in.
#include "base/exceptions.h"
#include "sys/atomic_file.h"
#include "xml/internal.h"

namespace inkweave::xml {

void Document::SaveToFile(const std::string& path) {
  RequireLoaded();
  sys::WriteFileAtomically(path, [&](int fd) { return SaveToDescriptor(fd); });
  modified_ = false;
}

int Document::SaveToDescriptor(int fd) const {
  RequireLoaded();
  return detail::WriteDocument(*tree_, saveForm_,
                               [fd](const char* data, std::size_t size) { return sys::WriteAll(fd, data, size); });
}

std::string Document::SaveToBytes(std::size_t expectedSize) const {
  RequireLoaded();
  std::string bytes;
  bytes.reserve(expectedSize);
  int error = detail::WriteDocument(*tree_, saveForm_, [&](const char* data, std::size_t size) {
    bytes.append(data, size);
    return 0;
  });
  if (error != 0) throw XmlNodeError("Cannot serialize the document");
  return bytes;
}

}  // namespace inkweave::xml
