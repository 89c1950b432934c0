// A new file beside a target, under a short name of its own, that either
// takes the target's place by a rename or is removed. Its name never grows
// with the target's, so a target whose name is as long as the file system
// allows can still be written.
#pragma once

#include <string>

#include "sys/file_descriptor.h"

namespace inkweave::sys {

struct TemporaryFileSlot;  // its place in the list of temporary files that exist

class TemporaryFile {
 public:
  // Creates ".inkweave-XXXXXX" (X a random letter or digit; during a run
  // ".inkweave-<run>-XXXXXX", see run_temporary_files.h) in the folder of
  // target, open for writing, with the usual permissions (0666 less the
  // umask), and lists it for RemoveTemporaryFilesNow. When that fails,
  // Descriptor() is -1 and CreationError() says why.
  explicit TemporaryFile(const std::string& target);
  // Closes the descriptor and removes the file, unless it was committed.
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int Descriptor() const { return file_.Get(); }
  int CreationError() const { return creationError_; }
  const std::string& Path() const { return path_; }

  // Closes the descriptor; the file stays, listed, under its name. 0, or
  // the errno value of a failed close.
  int Close();
  // Opens the closed file again by its name (read only, which is enough to
  // flush it and set its permissions; a link there is not followed). 0, or
  // the errno value.
  int Reopen();
  // Renames the file over target, which may be a file or a symbolic link:
  // the link itself is replaced, its target is never opened. 0, or the errno
  // value of the failure (the file then stays to be removed).
  int CommitTo(const std::string& target);

 private:
  std::string path_;
  FileDescriptor file_;
  int creationError_ = 0;
  bool committed_ = false;
  TemporaryFileSlot* listed_ = nullptr;
};

// Removes every temporary file that exists now, waiting a moment for one that
// another thread is making, and lets none be made after (making one then
// fails with EINTR). Safe in a signal handler: for a process about to end at
// once, so that none is left beside a target.
void RemoveTemporaryFilesNow();

// Makes the last rename in the folder of path durable. A failure is not
// reported: the new content is in place either way.
void SyncFolderOf(const std::string& path);

}  // namespace inkweave::sys
