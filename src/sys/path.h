// Paths as the program holds them: UTF-8 strings, with this system's
// delimiter between levels, converted to the system's own form only inside
// sys/. The layers above take paths apart and put them together through
// these helpers and never look for a delimiter themselves. (Member names in
// a zip archive are another thing: the format separates their levels with
// "/" on every system.)
#pragma once

#include <string>
#include <string_view>

namespace inkweave::sys {

// The delimiter this system writes between levels: "/".
char Delimiter();
// The character separates levels of a path here ("/").
bool IsDelimiter(char c);

// Everything up to and including the last delimiter; empty when there is none.
std::string FolderPart(std::string_view path);
// Everything after the last delimiter.
std::string FileNamePart(std::string_view path);
// The path ends with a delimiter: it names a folder.
bool EndsWithDelimiter(std::string_view path);
// The path with a delimiter added when it is not empty and does not end with one.
std::string WithTrailingDelimiter(std::string_view path);
// The name in the folder: the folder, a delimiter when it needs one, the name.
std::string JoinPath(std::string_view folder, std::string_view name);
// The path does not depend on the current folder ("/books" here).
bool IsAbsolutePath(std::string_view path);

// The folder the system keeps temporary files in: the first of TMPDIR, TMP,
// TEMP and TEMPDIR that is set, or /tmp, when that is a folder; otherwise
// TMPDIR when it is set and not empty, else /tmp.
std::string TemporaryFolder();

}  // namespace inkweave::sys
