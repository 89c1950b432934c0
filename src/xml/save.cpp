// Saving: the whole document in the form it was loaded in.
#include "base/exceptions.h"
#include "sys/atomic_file.h"
#include "xml/internal.h"

namespace inkweave::xml {

void Document::SaveToFile(const std::string& path) {
  RequireLoaded();
  sys::WriteFileAtomically(path, [&](sys::File& file) { return SaveToOpenFile(file); });
  // Reached only when nothing has been thrown on the way, so the document stays marked as modified
  // after a save that threw.
  modified_ = false;
}

// Leaves modified_ alone; clearing it is up to SaveToFile.
sys::Status Document::SaveToOpenFile(sys::File& file) const {
  RequireLoaded();
  return detail::WriteDocument(*tree_, saveForm_, [&file](const char* data, std::size_t size) {
    return file.WriteAll(std::string_view(data, size));
  });
}

std::string Document::SaveToBytes(std::size_t expectedSize) const {
  RequireLoaded();
  std::string bytes;
  // Only a guess that spares regrowing; a larger document still fits, as append extends the
  // string.
  bytes.reserve(expectedSize);
  const sys::Status written = detail::WriteDocument(*tree_, saveForm_, [&](const char* data, std::size_t size) {
    bytes.append(data, size);
    return sys::Status();
  });
  if (!written) throw XmlNodeError("Cannot serialize the document");
  return bytes;
}

}  // namespace inkweave::xml
