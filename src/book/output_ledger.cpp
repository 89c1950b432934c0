#include "book/output_ledger.h"

#include <optional>

#include "platform/fs.h"

namespace inkweave {

namespace {

// One key for every spelling of a path: its folder resolved ("./a/../b/",
// links), then its file name. nullopt when the folder does not exist, so
// that nothing can have been written there.
std::optional<std::string> KeyOf(const std::string& path) {
  std::optional<std::string> folder = fs::ResolvedFolder(fs::FolderPart(path));
  if (!folder) return std::nullopt;
  return *folder + fs::FileNamePart(path);
}

}  // namespace

bool OutputLedger::MayWrite(const std::string& path) const {
  std::optional<std::string> key = KeyOf(path);
  if (!key) return true;
  auto found = replaceable_.find(*key);
  return found == replaceable_.end() || found->second;
}

void OutputLedger::Record(const std::string& path, bool overOwnSource) {
  std::optional<std::string> key = KeyOf(path);
  if (!key) return;
  auto [entry, added] = replaceable_.try_emplace(*key, overOwnSource);
  if (!added) entry->second = entry->second && overOwnSource;
}

}  // namespace inkweave
