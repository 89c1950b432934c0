// Every text that a book's work and commit give, as it is shown: the lines
// of a book or an output archive that failed, and the failures that this
// layer raises itself. Paths, labels and messages that come from elsewhere
// are put in by the console's rules.
#pragma once

#include <string>
#include <string_view>

#include "core/console.h"

namespace inkweave::texts {

// "<path> error <label>: <message>"
std::string BookFailureLine(const Console& console, const std::string& path, std::string_view label,
                            std::string_view message);
// "<archive> zip error : <message>"
std::string ZipFailureLine(const Console& console, const std::string& archivePath, const std::string& message);

// A saved book could not be written into its new file: "Cannot write file
// \"<path>\". ", which the system's reason follows.
std::string CannotWriteFile(const std::string& path);
// A folder of an output's path could not be made: "Cannot create folder
// \"<folder>\". ", which the system's reason follows.
std::string CannotCreateFolder(const std::string& folder);
// The book has no root element to work on.
inline constexpr char kNoRootElement[] = "The document has no root element";
// A mode mark's number is no integer.
std::string NotAnInteger(std::string_view text);

}  // namespace inkweave::texts
