#include "core/source_turns.h"

#include "sys/fs.h"

namespace inkweave {

std::optional<std::string> EntryKeyOf(const std::string& path) {
  std::optional<std::string> folder = fs::ResolvedFolder(fs::FolderPart(path));
  if (!folder) return std::nullopt;
  return *folder + fs::FileNamePart(path);
}

void SourceTurns::Add(const std::string& path, std::size_t turn) {
  std::string folder = fs::FolderPart(path);
  if (folder != folder_) {
    resolved_ = fs::ResolvedFolder(folder);
    folder_ = std::move(folder);
  }
  if (!resolved_) return;
  std::size_t& last = lastTurn_[*resolved_ + fs::FileNamePart(path)];
  if (turn > last) last = turn;
}

std::optional<std::size_t> SourceTurns::LastReadAt(const std::string& path) const {
  if (lastTurn_.empty()) return std::nullopt;
  std::optional<std::string> key = EntryKeyOf(path);
  if (!key) return std::nullopt;
  auto found = lastTurn_.find(*key);
  if (found == lastTurn_.end()) return std::nullopt;
  return found->second;
}

}  // namespace inkweave
