// The run's private folder in the system's temporary folder, and the ones
// earlier runs left there when they were killed.
#pragma once

#include <optional>
#include <string>

#include "platform/fs.h"

namespace inkweave {

// Each run's folder is this prefix and six random letters or digits.
inline constexpr char kRunFolderPrefix[] = "inkweave-";

// Locks the run's folder for as long as the lock lives: a lock file in it
// that other runs find held. nullopt when the lock file cannot be made.
std::optional<fs::HeldLock> LockRunFolder(const std::string& runFolder);

// Removes the run's own folder with everything in it. The lock file goes by
// its name first, so that even when the folder cannot be listed (memory
// short after a book that took it all) an emptied folder does not stay.
void RemoveRunFolder(const std::string& runFolder);

// Removes, with everything in them, the run folders in temporaryFolder whose
// run is gone: those whose lock file can be locked, and those without a lock
// file that are over a day old. Folders of live runs, folders of other
// users, links and anything not named like a run folder are left alone.
void RemoveStaleRunFolders(const std::string& temporaryFolder);

}  // namespace inkweave
