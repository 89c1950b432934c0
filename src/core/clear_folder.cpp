#include "core/clear_folder.h"

#include "sys/fs.h"

namespace inkweave {

bool ClearFolder(const std::string& folder) { return ClearFolder(folder, &fs::DeleteFile); }

bool ClearFolder(const std::string& folder, DeleteFileFunction deleteFile) {
  std::optional<std::vector<fs::Entry>> entries = fs::ListFolder(folder);
  if (!entries) return true;
  for (const fs::Entry& entry : *entries) {
    std::string path = folder + entry.Name;
    if (entry.Kind == fs::EntryKind::Folder) {
      fs::GrantOwnerAccess(path, fs::OwnerAccess::EnterAndChange);
      if (!ClearFolder(path + "/", deleteFile)) return false;
      if (!fs::RemoveEmptyFolder(path)) return false;
    } else {
      // Files, links (a link to a folder goes as a link; its target is not
      // touched), pipes, sockets and devices.
      if (entry.Kind == fs::EntryKind::File) fs::GrantOwnerAccess(path, fs::OwnerAccess::Change);
      if (!deleteFile(path)) return false;
    }
  }
  return true;
}

}  // namespace inkweave
