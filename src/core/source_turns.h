// The files on disk that a run reads, each with the last turn in which the
// walk reads it (its place among the files listed before the run began).
// An output that would land on such a file before that turn waits for it:
// every source is read as it was before the run, whatever the number of
// workers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace inkweave {

// One key for every spelling of a folder: resolved ("./a/../b/", links) and
// with its letter case folded (FoldNameCase), since names that differ only in
// case are one name on some disks. nullopt when the folder does not exist.
std::optional<std::string> FolderKeyOf(const std::string& folder);
// The key of the file name in the folder whose key is folderKey.
std::string EntryKeyIn(const std::string& folderKey, std::string_view name);
// One key for every spelling of a path: its folder's key, then its file name
// with its letter case folded. nullopt when the folder does not exist.
std::optional<std::string> EntryKeyOf(const std::string& path);

class SourceTurns {
 public:
  // Notes that the file at path is read in that turn. Files of one folder are
  // best added one after another: the folder is resolved once for them.
  void Add(const std::string& path, std::size_t turn);
  // The last turn in which the file of that key (EntryKeyOf) is read;
  // nullopt when the run reads no file there.
  std::optional<std::size_t> LastReadAt(const std::string& key) const;
  bool Empty() const { return lastTurn_.empty(); }

 private:
  std::unordered_map<std::string, std::size_t> lastTurn_;  // by EntryKeyOf
  // The folder resolved last, and its key.
  std::optional<std::string> folder_;
  std::optional<std::string> folderKey_;
};

}  // namespace inkweave
