// Files on POSIX: private folders from mkdtemp, facts from lstat.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "support/file_facts.h"

namespace inkweave::test {

std::string MakeUniqueFolder(const std::string& prefix) {
  std::string pattern = prefix + "XXXXXX";
  // mkdtemp replaces the six X in place, so pattern holds the real name afterwards; the folder is
  // open to its owner only.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + prefix);
  return pattern;
}

std::optional<FileFacts> FactsOf(const std::string& path) {
  struct stat st {};
  // lstat describes a link itself and not its target, so a dangling link still has facts.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  FileFacts facts;
  facts.Type = S_ISDIR(st.st_mode)   ? FileFacts::Kind::Folder
               : S_ISREG(st.st_mode) ? FileFacts::Kind::File
               : S_ISLNK(st.st_mode) ? FileFacts::Kind::Link
                                     : FileFacts::Kind::Other;
  // The mode is in decimal and includes the type bits: a regular file with 0644 gives 33188.
  facts.Access = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
  // Text for comparing two states of a file; the nanoseconds are not padded, so it is no decimal
  // fraction.
  facts.State =
      std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  return facts;
}

}  // namespace inkweave::test
