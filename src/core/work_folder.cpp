/*
 * Deletes a work folder's contents first, since the last call removes only an empty folder.
 */
#include "core/work_folder.h"

#include "core/clear_folder.h"
#include "sys/fs.h"

namespace inkweave {

void RemoveWorkFolder(const std::string& folder) {
  ClearFolder(folder);
  static_cast<void>(sys::RemoveEmptyFolder(folder));
}

}  // namespace inkweave
