#include "sys/run_temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "sys/file_descriptor.h"
#include "sys/file_io.h"
#include "sys/fs.h"

namespace inkweave::sys {

namespace {

// A record of the list: a folder's resolved path and a NUL, which no path
// holds (a line break may be part of a name).
constexpr char kRecordEnd = '\0';
constexpr std::size_t kRandomLetters = 6;

// The run whose temporary files are being made, and the folders listed so
// far (by the spelling the files were made with: another spelling of one
// folder lists it again, which does no harm).
struct RunNaming {
  std::mutex Lock;
  std::string Prefix = kTemporaryFilePrefix;
  std::string RunFolder;  // resolved, ending with "/"; empty: no run
  std::string ListPath;
  FileDescriptor List;  // opened with the first folder listed
  std::unordered_set<std::string> Listed;
};

RunNaming& Naming() {
  static RunNaming naming;
  return naming;
}

// The folder's absolute path without links, ending with "/"; empty when it
// cannot be resolved (it does not exist: no file will be made in it).
std::string Resolved(const std::string& folder) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.empty() ? "." : folder.c_str(), nullptr),
                                                       &std::free);
  return resolved ? WithTrailingDelimiter(resolved.get()) : std::string();
}

// Appends the folder to the list (made with its first line) unless it lies
// in the run's folder. True when nothing more is to be done for it.
bool AppendToList(RunNaming& naming, const std::string& folder) {
  const std::string resolved = Resolved(folder);
  if (resolved.empty()) return false;
  if (resolved.compare(0, naming.RunFolder.size(), naming.RunFolder) == 0) return true;
  if (!naming.List.IsOpen()) {
    naming.List.Reset(::open(naming.ListPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!naming.List.IsOpen()) return false;
  }
  std::string record = resolved;
  record.push_back(kRecordEnd);
  // One write with O_APPEND: the record is whole, or the list ends with a
  // piece of one, which a reader drops.
  return ::write(naming.List.Get(), record.data(), record.size()) == static_cast<ssize_t>(record.size());
}

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsRunTemporaryName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kRandomLetters || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size())) {
    if (!IsLetterOrDigit(c)) return false;
  }
  return true;
}

// The folder at an absolute path, opened level by level without following
// a link at any level; not open when that fails.
FileDescriptor OpenFolderWithoutLinks(const std::string& path) {
  FileDescriptor folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::size_t start = 1;
  while (folder.IsOpen() && start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string level = path.substr(start, end - start);
    start = end + 1;
    if (level.empty() || level == ".") continue;
    folder.Reset(::openat(folder.Get(), level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return folder;
}

struct FolderCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

void RemoveRunFilesIn(const std::string& path, const std::string& prefix) {
  if (path.empty() || path.front() != '/' || path.find("/../") != std::string::npos) return;
  FileDescriptor folder = OpenFolderWithoutLinks(path);
  if (!folder.IsOpen()) return;
  const int fd = folder.Get();
  std::unique_ptr<DIR, FolderCloser> listing(::fdopendir(folder.Release()));
  if (!listing) {
    ::close(fd);
    return;
  }
  const uid_t self = ::geteuid();
  while (dirent* entry = ::readdir(listing.get())) {
    if (!IsRunTemporaryName(entry->d_name, prefix)) continue;
    struct stat st;
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_uid == self) ::unlinkat(fd, entry->d_name, 0);
  }
}

}  // namespace

void NameTemporaryFilesAfterRun(const std::string& runId, const std::string& listPath, const std::string& runFolder) {
  RunNaming& naming = Naming();
  std::lock_guard<std::mutex> lock(naming.Lock);
  naming.List.Reset();
  naming.ListPath = listPath;
  naming.Listed.clear();
  naming.RunFolder = Resolved(runFolder);
  naming.Prefix = kTemporaryFilePrefix;
  if (!naming.RunFolder.empty()) naming.Prefix += runId + "-";
}

void NameTemporaryFilesPlainly() {
  RunNaming& naming = Naming();
  std::lock_guard<std::mutex> lock(naming.Lock);
  naming.Prefix = kTemporaryFilePrefix;
  naming.RunFolder.clear();
  naming.List.Reset();
  naming.Listed.clear();
}

std::string TemporaryFilePrefixIn(const std::string& folder) {
  RunNaming& naming = Naming();
  std::lock_guard<std::mutex> lock(naming.Lock);
  // Held while the line is written: no other thread makes a file in the
  // folder before it is listed.
  if (!naming.RunFolder.empty() && naming.Listed.count(folder) == 0 && AppendToList(naming, folder)) {
    naming.Listed.insert(folder);
  }
  return naming.Prefix;
}

void RemoveTemporaryFilesOfRun(const std::string& runId, const std::string& listPath) {
  int error = 0;
  FileDescriptor list = OpenForReading(listPath, error, Links::Refuse);
  if (!list.IsOpen()) return;
  std::string records;
  char buffer[4096];
  for (std::int64_t got; (got = ReadSome(list.Get(), buffer, sizeof buffer, error)) > 0;) {
    records.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string prefix = kTemporaryFilePrefix + runId + "-";
  std::unordered_set<std::string> done;
  std::size_t start = 0;
  for (std::size_t end = records.find(kRecordEnd); end != std::string::npos;
       start = end + 1, end = records.find(kRecordEnd, start)) {
    std::string folder = records.substr(start, end - start);
    if (done.insert(folder).second) RemoveRunFilesIn(folder, prefix);
  }
}

}  // namespace inkweave::sys
