#include "sys/run_temporary_files.h"

#include <mutex>
#include <string_view>
#include <unordered_set>

#include "sys/file_handle.h"
#include "sys/fs.h"
#include "sys/path.h"
#include "sys/windows/native.h"

namespace inkweave::sys {

namespace {

// A record of the list: a folder's resolved path and a NUL, which no path holds.
constexpr char kRecordEnd = '\0';
constexpr std::size_t kRandomLetters = 6;

// The run whose temporary files are being made, and the folders listed so far.
struct RunNaming {
  std::mutex Lock;
  std::string Prefix = kTemporaryFilePrefix;
  std::string RunFolder;  // resolved, ending with "\"; empty: no run
  std::string ListPath;
  File List;  // opened with the first folder listed
  std::unordered_set<std::string> Listed;
};

RunNaming& Naming() {
  static RunNaming naming;
  return naming;
}

// The folder's absolute path without links, ending with "\"; empty when it
// cannot be resolved (it does not exist: no file will be made in it).
std::string Resolved(const std::string& folder) { return ResolvedFolder(folder).ValueOr(std::string()); }

// Paths compared as Windows compares names: without letter case.
bool StartsWithFolder(const std::string& path, const std::string& folder) {
  if (path.size() < folder.size()) return false;
  const std::wstring head = Wide(std::string_view(path).substr(0, folder.size()));
  const std::wstring wanted = Wide(folder);
  return ::CompareStringOrdinal(head.data(), static_cast<int>(head.size()), wanted.data(),
                                static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL;
}

bool AppendToList(RunNaming& naming, const std::string& folder) {
  const std::string resolved = Resolved(folder);
  if (resolved.empty()) return false;
  if (StartsWithFolder(resolved, naming.RunFolder)) return true;
  if (!naming.List.IsOpen()) {
    HANDLE handle = ::CreateFileW(SystemPath(naming.ListPath).c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    naming.List = NativeFile::Adopt(handle);
  }
  std::string record = resolved;
  record.push_back(kRecordEnd);
  // One write in append mode: the record is whole, or the list ends with a
  // piece of one, which a reader drops.
  DWORD written = 0;
  return ::WriteFile(NativeFile::Handle(naming.List), record.data(), static_cast<DWORD>(record.size()), &written,
                     nullptr) &&
         written == record.size();
}

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsRunTemporaryName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kRandomLetters || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size())) {
    if (!IsLetterOrDigit(c)) return false;
  }
  return true;
}

void RemoveRunFilesIn(const std::string& path, const std::string& prefix) {
  if (!IsAbsolutePath(path) || path.find("\\..\\") != std::string::npos) return;
  // A folder reached through a link resolves to another path: left alone.
  if (Resolved(path) != path) return;
  Result<std::vector<Entry>> entries = ListFolder(path);
  if (!entries) return;
  for (const Entry& entry : entries.Value()) {
    if (entry.Kind != EntryKind::File || !IsRunTemporaryName(entry.Name, prefix)) continue;
    const std::wstring file = SystemPath(path + entry.Name);
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    ::DeleteFileW(file.c_str());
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
