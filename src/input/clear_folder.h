#pragma once

#include <string>

namespace inkweave {

// Deletes everything inside Folder (which ends with "/"), but not the folder
// itself. Returns false at the first thing it fails to delete, which ends the
// clearing there; true when everything went, or the folder does not exist.
bool ClearFolder(const std::string& Folder);

}  // namespace inkweave
