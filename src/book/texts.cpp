/*
 * Joins the texts of failures from their pieces: paths in the failure lines go through
 * Console::Path, which leaves their encoding alone, while labels and messages go through Message,
 * which also encodes them for the console.
 */
#include "book/texts.h"

namespace inkweave::texts {

std::string BookFailureLine(const Console& console, const std::string& path, std::string_view label,
                            std::string_view message) {
  return Console::Path(path) + " error " + console.Message(label) + ": " + console.Message(message);
}

std::string ZipFailureLine(const Console& console, const std::string& archivePath, const std::string& message) {
  return Console::Path(archivePath) + " zip error : " + console.Message(message);
}

// The path goes in unfiltered; the closing space parts it from the reason.
std::string CannotWriteFile(const std::string& path) { return "Cannot write file \"" + path + "\". "; }

std::string CannotCreateFolder(const std::string& folder) { return "Cannot create folder \"" + folder + "\". "; }

std::string NotAnInteger(std::string_view text) { return "'" + std::string(text) + "' is not a valid integer value"; }

}  // namespace inkweave::texts
