/*
 * Builds keys under which different spellings of one path meet, and keeps for each key the highest
 * turn in which its file is read.
 */
#include "core/source_turns.h"

#include "base/name_case.h"
#include "sys/fs.h"
#include "sys/path.h"

namespace inkweave {

std::optional<std::string> FolderKeyOf(const std::string& folder) {
  sys::Result<std::string> resolved = sys::ResolvedFolder(folder);
  if (!resolved) return std::nullopt;
  return FoldNameCase(resolved.Value());
}

std::string EntryKeyIn(const std::string& folderKey, std::string_view name) { return folderKey + FoldNameCase(name); }

std::optional<std::string> EntryKeyOf(const std::string& path) {
  std::optional<std::string> folder = FolderKeyOf(sys::FolderPart(path));
  if (!folder) return std::nullopt;
  return EntryKeyIn(*folder, sys::FileNamePart(path));
}

void SourceTurns::Add(const std::string& path, std::size_t turn) {
  std::string folder = sys::FolderPart(path);
  // folder_ starts as nullopt, so the first call resolves even an empty folder part; a failed
  // resolve is remembered too.
  if (folder != folder_) {
    folderKey_ = FolderKeyOf(folder);
    folder_ = std::move(folder);
  }
  if (!folderKey_) return;
  // A new key starts at 0, which already serves turn 0; turns 2, 5, 3 for one file leave 5.
  std::size_t& last = lastTurn_[EntryKeyIn(*folderKey_, sys::FileNamePart(path))];
  if (turn > last) last = turn;
}

std::optional<std::size_t> SourceTurns::LastReadAt(const std::string& key) const {
  auto found = lastTurn_.find(key);
  if (found == lastTurn_.end()) return std::nullopt;
  return found->second;
}

}  // namespace inkweave
