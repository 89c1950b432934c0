#pragma once

#include <string>

namespace inkweave {

// Deletes everything inside Folder (which ends with "/"), but not the folder
// itself. Returns false at the first thing it fails to delete, which ends the
// clearing there; true when everything went, or the folder does not exist.
bool ClearFolder(const std::string& folder);

// The same, deleting each file (and each link) with deleteFile. Tests use it
// to meet a file that cannot be deleted, which permissions cannot produce for
// root.
using DeleteFileFunction = bool (*)(const std::string& path);
bool ClearFolder(const std::string& folder, DeleteFileFunction deleteFile);

}  // namespace inkweave
