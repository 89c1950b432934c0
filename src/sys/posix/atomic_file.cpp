#include "sys/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/fs.h"
#include "sys/posix/native.h"
#include "sys/temporary_file.h"

namespace inkweave::sys {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, const SystemError& error) {
  error.Raise(std::string(what) + " \"" + path + "\". ");
}

// Gives the written file a replaced file's permission bits and flushes it.
Status PrepareToReplace(File& written, const struct stat& existing) {
  const int fd = NativeFile::Descriptor(written);
  // A link gives way to a plain file with the usual bits, whatever the file
  // it led to allowed.
  if (S_ISREG(existing.st_mode) && ::fchmod(fd, existing.st_mode & 07777) != 0) return LastError();
  if (::fsync(fd) != 0) return LastError();
  return {};
}

}  // namespace

void WriteFileAtomically(const std::string& path, const FileWriter& write) {
  CommitWrittenFile(*WriteBeside(path, write), path);
}

std::unique_ptr<TemporaryFile> WriteBeside(const std::string& path, const FileWriter& write) {
  Result<std::unique_ptr<TemporaryFile>> temporary = TemporaryFile::Create(path);
  if (!temporary) {
    struct stat existing;
    if (::lstat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
      Fail("Cannot create file", path, SystemError(ErrorKind::IsAFolder));
    }
    Fail("Cannot create file", path, temporary.Error());
  }
  if (Status written = write(temporary.Value()->Content()); !written) Fail("Cannot write file", path, written.Error());
  return std::move(temporary).Value();
}

void CommitWrittenFile(TemporaryFile& written, const std::string& path) {
  struct stat existing;
  const bool replaces = ::lstat(path.c_str(), &existing) == 0;
  if (replaces && S_ISDIR(existing.st_mode)) Fail("Cannot create file", path, SystemError(ErrorKind::IsAFolder));
  Status status;
  // A file written in full and closed, to wait for its turn without holding
  // a descriptor, is opened again by its name when it replaces one.
  if (replaces && !written.IsOpen()) status = written.Reopen();
  if (status && replaces) status = PrepareToReplace(written.Content(), existing);
  if (Status closed = written.Close(); status) status = closed;
  if (!status) Fail("Cannot write file", path, status.Error());
  if (Status committed = written.CommitTo(path); !committed) Fail("Cannot create file", path, committed.Error());
  if (replaces) SyncFolderOf(path);
}

}  // namespace inkweave::sys
