#include "book/texts.h"

#include "sys/fs.h"

namespace inkweave::texts {

std::string BookFailureLine(const Console& console, const std::string& path, std::string_view label,
                            std::string_view message) {
  return Console::Path(path) + " error " + console.Message(label) + ": " + console.Message(message);
}

std::string ZipFailureLine(const Console& console, const std::string& archivePath, const std::string& message) {
  return Console::Path(archivePath) + " zip error : " + console.Message(message);
}

std::string CannotWriteFile(const std::string& path, int error) {
  return "Cannot write file \"" + path + "\". " + sys::SystemErrorText(error);
}

std::string CannotCreateFolder(const std::string& folder, int error) {
  return "Cannot create folder \"" + folder + "\". " + sys::SystemErrorText(error);
}

std::string NotAnInteger(std::string_view text) { return "'" + std::string(text) + "' is not a valid integer value"; }

}  // namespace inkweave::texts
