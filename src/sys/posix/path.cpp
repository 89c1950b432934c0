/*
 * Splits and joins paths as text, with "/" as the only delimiter, and picks the folder for
 * temporary files. Only TemporaryFolder looks at the file system. FolderPart keeps its slash, so
 * its result followed by FileNamePart's gives the path back: "a/b.txt" splits into "a/" and
 * "b.txt".
 */
#include "sys/path.h"

#include <cstdlib>

#include "sys/fs.h"

namespace inkweave::sys {

char Delimiter() { return '/'; }

bool IsDelimiter(char c) { return c == '/'; }

std::string FolderPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string FileNamePart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool EndsWithDelimiter(std::string_view path) { return !path.empty() && path.back() == '/'; }

std::string WithTrailingDelimiter(std::string_view path) {
  std::string result(path);
  // An empty folder stays empty: adding a slash would turn the current folder into the root.
  if (!result.empty() && result.back() != '/') result.push_back('/');
  return result;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path = WithTrailingDelimiter(folder);
  path += name;
  return path;
}

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string TemporaryFolder() {
  // The variables the C++ library's temp_directory_path() reads, in its
  // order, and its fallback when the folder named is none.
  const char* named = nullptr;
  // The first variable set wins, even if unusable: with TMP naming no folder, TEMP is not tried.
  // secure_getenv gives null in a set-user-ID program.
  for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    named = ::secure_getenv(variable);
    if (named != nullptr) break;
  }
  std::string folder = named != nullptr ? named : "/tmp";
  if (FolderExists(folder)) return folder;
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

}  // namespace inkweave::sys
