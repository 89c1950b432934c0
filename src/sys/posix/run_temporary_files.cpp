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

#include "sys/file_handle.h"
#include "sys/fs.h"
#include "sys/path.h"
#include "sys/posix/native.h"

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
  File List;  // opened with the first folder listed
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
    const int fd = ::open(naming.ListPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    naming.List = NativeFile::Adopt(fd);
  }
  std::string record = resolved;
  record.push_back(kRecordEnd);
  // One write with O_APPEND: the record is whole, or the list ends with a
  // piece of one, which a reader drops.
  return ::write(NativeFile::Descriptor(naming.List), record.data(), record.size()) ==
         static_cast<ssize_t>(record.size());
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
// a link at any level: its descriptor, or -1 when that fails.
int OpenFolderWithoutLinks(const std::string& path) {
  int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t start = 1;
  while (folder >= 0 && start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string level = path.substr(start, end - start);
    start = end + 1;
    if (level.empty() || level == ".") continue;
    const int next = ::openat(folder, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(folder);
    folder = next;
  }
  return folder;
}

struct FolderCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

void RemoveRunFilesIn(const std::string& path, const std::string& prefix) {
  if (path.empty() || path.front() != '/' || path.find("/../") != std::string::npos) return;
  const int fd = OpenFolderWithoutLinks(path);
  if (fd < 0) return;
  std::unique_ptr<DIR, FolderCloser> listing(::fdopendir(fd));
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
  static_cast<void>(naming.List.Close());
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
  static_cast<void>(naming.List.Close());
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
  Result<File> list = File::OpenForReading(listPath, Links::Refuse);
  if (!list) return;
  std::string records;
  char buffer[4096];
  for (;;) {
    Result<std::size_t> got = list.Value().ReadSome(buffer, sizeof buffer);
    if (!got || got.Value() == 0) break;
    records.append(buffer, got.Value());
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
