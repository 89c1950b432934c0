#include "core/run_folder.h"

#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/work_folder.h"
#include "sys/path.h"
#include "sys/run_temporary_files.h"

namespace inkweave {

namespace {

constexpr char kLockFileName[] = ".lock";
// The folders in which the run made temporary files beside outputs.
constexpr char kFolderListName[] = ".folders";
constexpr int kRandomLetters = 6;
// A run makes its lock file right after its folder; a folder without one
// that is this old belongs to no run that is still starting.
constexpr std::int64_t kUnlockedAge = 24 * 60 * 60;

bool IsRunFolderName(std::string_view name) {
  const std::string_view prefix = kRunFolderPrefix;
  if (name.size() != prefix.size() + kRandomLetters || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size())) {
    const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit) return false;
  }
  return true;
}

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The six letters of a run folder's name ("inkweave-XXXXXX/").
std::string RunIdOf(const std::string& folder) {
  const std::string name = sys::FileNamePart(std::string_view(folder).substr(0, folder.size() - 1));
  return name.substr(std::string_view(kRunFolderPrefix).size());
}

// A run that is gone: the temporary files it left beside outputs, then its
// folder.
void RemoveLeftovers(const std::string& folder) {
  sys::RemoveTemporaryFilesOfRun(RunIdOf(folder), folder + kFolderListName);
  RemoveWorkFolder(folder);
}

// Removes the folder when its run is gone; the lock, when there is one, is
// held while the folder goes, so that no other run starting now takes part.
void RemoveIfStale(const std::string& folder) {
  sys::Result<sys::PathFacts> facts = sys::FactsOf(folder);
  if (!facts || !facts.Value().IsFolder || !facts.Value().OwnedByUs) return;
  const std::string lockFile = folder + kLockFileName;
  if (sys::PathExists(lockFile)) {
    sys::Result<sys::HeldLock> lock = sys::TryLockFile(lockFile);
    if (lock) RemoveLeftovers(folder);
    return;
  }
  if (NowSeconds() - facts.Value().Modified > kUnlockedAge) RemoveLeftovers(folder);
}

}  // namespace

sys::Result<sys::HeldLock> LockRunFolder(const std::string& runFolder) {
  return sys::CreateLockedFile(sys::WithTrailingDelimiter(runFolder) + kLockFileName);
}

RunFolder::RunFolder(const std::string& temporaryFolder) {
  const std::string base = sys::WithTrailingDelimiter(temporaryFolder);
  RemoveStaleRunFolders(base);
  const std::string pattern = base + kRunFolderPrefix + "XXXXXX";
  sys::Result<std::string> made = sys::MakePrivateFolder(pattern);
  made_ = made.Ok();
  path_ = made.ValueOr(pattern) + sys::Delimiter();
  if (!made_) return;
  if (sys::Result<sys::HeldLock> lock = LockRunFolder(path_)) lock_.emplace(std::move(lock).Value());
  sys::NameTemporaryFilesAfterRun(RunIdOf(path_), path_ + kFolderListName, path_);
}

RunFolder::~RunFolder() { Remove(); }

void RunFolder::Remove() {
  if (!made_) return;
  made_ = false;
  sys::NameTemporaryFilesPlainly();
  RemoveRunFolder(path_);
  lock_.reset();
}

void RemoveRunFolder(const std::string& runFolder) {
  static_cast<void>(sys::DeleteFile(sys::WithTrailingDelimiter(runFolder) + kLockFileName));
  RemoveWorkFolder(runFolder);
}

void RemoveStaleRunFolders(const std::string& temporaryFolder) {
  const std::string base = sys::WithTrailingDelimiter(temporaryFolder);
  sys::Result<std::vector<sys::Entry>> entries = sys::ListFolder(base);
  if (!entries) return;
  for (const sys::Entry& entry : entries.Value()) {
    if (entry.Kind == sys::EntryKind::Folder && IsRunFolderName(entry.Name))
      RemoveIfStale(base + entry.Name + sys::Delimiter());
  }
}

}  // namespace inkweave
