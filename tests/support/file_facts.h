// What the system tells of files and folders, for the helpers of
// test_support: a side's own (posix/files.cpp).
#pragma once

#include <optional>
#include <string>

namespace inkweave::test {

// Makes a new folder that only this user may enter, named prefix and a
// unique ending; its path, without a delimiter at the end. Throws when it
// cannot.
std::string MakeUniqueFolder(const std::string& prefix);

// A file or folder as a tree snapshot records it, a link not followed.
struct FileFacts {
  enum class Kind { Folder, File, Link, Other };
  Kind Type = Kind::Other;
  std::string Access;  // its kind and permission bits, and its owner
  std::string State;   // its size and modification time
};
// Nothing when there is nothing at path.
std::optional<FileFacts> FactsOf(const std::string& path);

}  // namespace inkweave::test
