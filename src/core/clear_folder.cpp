#include "core/clear_folder.h"

#include "platform/fs.h"

namespace inkweave {

namespace {

}  // namespace

bool ClearFolder(const std::string& Folder) { return ClearFolder(Folder, &fs::DeleteFile); }

bool ClearFolder(const std::string& Folder, DeleteFileFunction deleteFile) {
  std::optional<std::vector<fs::Entry>> entries = fs::ListFolder(Folder);
  if (!entries) return true;
  for (const fs::Entry& entry : *entries) {
    std::string path = Folder + entry.name;
    if (entry.kind == fs::EntryKind::Folder) {
      fs::GrantOwnerAccess(path, fs::OwnerAccess::EnterAndChange);
      if (!ClearFolder(path + "/", deleteFile)) return false;
      if (!fs::RemoveEmptyFolder(path)) return false;
    } else {
      // Files, links (a link to a folder goes as a link; its target is not
      // touched), pipes, sockets and devices.
      if (entry.kind == fs::EntryKind::File) fs::GrantOwnerAccess(path, fs::OwnerAccess::Change);
      if (!deleteFile(path)) return false;
    }
  }
  return true;
}

}  // namespace inkweave
