#include "core/clear_folder.h"

#include "sys/fs.h"
#include "sys/path.h"

namespace inkweave {

bool ClearFolder(const std::string& folder) {
  return ClearFolder(folder, [](const std::string& path) { return sys::DeleteFile(path).Ok(); });
}

bool ClearFolder(const std::string& folder, DeleteFileFunction deleteFile) {
  sys::Result<std::vector<sys::Entry>> entries = sys::ListFolder(folder);
  if (!entries) return true;
  for (const sys::Entry& entry : entries.Value()) {
    std::string path = folder + entry.Name;
    if (entry.Kind == sys::EntryKind::Folder) {
      sys::GrantOwnerAccess(path, sys::OwnerAccess::EnterAndChange);
      if (!ClearFolder(path + sys::Delimiter(), deleteFile)) return false;
      if (!sys::RemoveEmptyFolder(path)) return false;
    } else {
      // Files, links (a link to a folder goes as a link; its target is not
      // touched), pipes, sockets and devices.
      if (entry.Kind == sys::EntryKind::File) sys::GrantOwnerAccess(path, sys::OwnerAccess::Change);
      if (!deleteFile(path)) return false;
    }
  }
  return true;
}

}  // namespace inkweave
