// A new file beside a target, under a short name of its own, that either
// takes the target's place by a rename or is removed. Its name never grows
// with the target's, so a target whose name is as long as the file system
// allows can still be written.
#pragma once

#include <memory>
#include <string>

#include "sys/file_handle.h"
#include "sys/result.h"

namespace inkweave::sys {

struct TemporaryFileSlot;  // its place in the list of temporary files that exist

class TemporaryFile {
 public:
  // Creates ".inkweave-XXXXXX" (X a random letter or digit; during a run
  // ".inkweave-<run>-XXXXXX", see run_temporary_files.h) in the folder of
  // target, open for writing, with the usual permissions (0666 less the
  // umask), and lists it for RemoveTemporaryFilesNow. Once the process is
  // ending no file is made: that fails as Interrupted.
  static Result<std::unique_ptr<TemporaryFile>> Create(const std::string& target);
  // Closes the file and removes it, unless it was committed.
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // The file, open for writing until it is closed.
  File& Content() { return file_; }
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& Path() const { return path_; }

  // Closes the file; it stays, listed, under its name.
  Status Close();
  // Opens the closed file again by its name (read only, which is enough to
  // flush it and set its permissions; a link there is not followed).
  Status Reopen();
  // Renames the file over target, which may be a file or a symbolic link:
  // the link itself is replaced, its target is never opened. When that
  // fails, the file stays to be removed.
  Status CommitTo(const std::string& target);

 private:
  TemporaryFile() = default;
  Status Make(const std::string& target);

  std::string path_;
  File file_;
  bool committed_ = false;
  TemporaryFileSlot* listed_ = nullptr;
};

// Removes every temporary file that exists now, waiting a moment for one that
// another thread is making, and lets none be made after (making one then
// fails as Interrupted). Safe in the handler of a request to stop: for a process about to end at
// once, so that none is left beside a target.
void RemoveTemporaryFilesNow();

// Makes the last rename in the folder of path durable. A failure is not
// reported: the new content is in place either way.
void SyncFolderOf(const std::string& path);

}  // namespace inkweave::sys
