#include "input/clear_folder.h"

#include <sys/stat.h>

#include "platform/fs.h"

namespace inkweave {

namespace {

// Adds the owner's permissions to a real file or folder (never through a
// link, which would change something outside the folder being cleared), so
// that a read-only entry goes all the same. The outcome is not looked at:
// the deletion that follows tells.
void GrantOwner(const std::string& path, mode_t wanted) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return;
  if ((st.st_mode & wanted) != wanted) ::chmod(path.c_str(), (st.st_mode & 07777) | wanted);
}

}  // namespace

bool ClearFolder(const std::string& Folder) { return ClearFolder(Folder, &fs::DeleteFile); }

bool ClearFolder(const std::string& Folder, DeleteFileFunction deleteFile) {
  std::optional<std::vector<fs::Entry>> entries = fs::ListFolder(Folder);
  if (!entries) return true;
  for (const fs::Entry& entry : *entries) {
    std::string path = Folder + entry.name;
    if (entry.kind == fs::EntryKind::Folder) {
      GrantOwner(path, S_IRWXU);
      if (!ClearFolder(path + "/", deleteFile)) return false;
      if (!fs::RemoveEmptyFolder(path)) return false;
    } else {
      // Files, links (a link to a folder goes as a link; its target is not
      // touched), pipes, sockets and devices.
      if (entry.kind == fs::EntryKind::File) GrantOwner(path, S_IWUSR);
      if (!deleteFile(path)) return false;
    }
  }
  return true;
}

}  // namespace inkweave
