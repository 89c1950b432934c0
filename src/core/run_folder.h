// The run's private folder in the system's temporary folder, and the ones
// earlier runs left there when they were killed.
#pragma once

#include <optional>
#include <string>

#include "sys/fs.h"

namespace inkweave {

// Each run's folder is this prefix and six random letters or digits.
inline constexpr char kRunFolderPrefix[] = "inkweave-";

// Locks the run's folder for as long as the lock lives: a lock file in it
// that other runs find held.
sys::Result<sys::HeldLock> LockRunFolder(const std::string& runFolder);

// The run's private folder, TempDir: made, locked and removed with the object.
class RunFolder {
 public:
  // Removes the folders of runs that were killed from temporaryFolder, then
  // makes "inkweave-XXXXXX" there (mode 0700, an unpredictable name) and
  // locks it. Made() says whether it was made. While it lives, temporary
  // files are named after it and the folders they are made in are listed in
  // it (sys/run_temporary_files.h).
  explicit RunFolder(const std::string& temporaryFolder);
  // Remove().
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  bool Made() const { return made_; }
  // The folder made, or the one tried, with a trailing "/".
  const std::string& Path() const { return path_; }
  // Empties and removes the folder, once; later calls do nothing.
  void Remove();

 private:
  std::string path_;
  bool made_ = false;
  // Held until the run ends, however it ends: a run that finds the lock
  // free knows the folder is left over and removes it.
  std::optional<sys::HeldLock> lock_;
};

// Removes the run's own folder with everything in it. The lock file goes by
// its name first, so that even when the folder cannot be listed (memory
// short after a book that took it all) an emptied folder does not stay.
void RemoveRunFolder(const std::string& runFolder);

// Removes, with everything in them, the run folders in temporaryFolder whose
// run is gone: those whose lock file can be locked, and those without a lock
// file that are over a day old; and first the temporary files that such a
// run left beside its outputs, in the folders it listed. Folders of live
// runs, folders of other users, links and anything not named like a run
// folder are left alone.
void RemoveStaleRunFolders(const std::string& temporaryFolder);

}  // namespace inkweave
