#include "sys/atomic_file.h"

#include "sys/fs.h"
#include "sys/temporary_file.h"
#include "sys/windows/native.h"

namespace inkweave::sys {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, const SystemError& error) {
  error.Raise(std::string(what) + " \"" + path + "\". ");
}

// What is at path now, a link itself rather than what it leads to; nothing
// when nothing is there.
std::optional<DWORD> ExistingAttributes(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return attributes;
}

bool IsPlainFolder(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The replaced file's read-only attribute is what other systems' permission
// bits are: the new file is made read-only too, and the old one gives way to
// it. A link gives way to a plain file, whatever the file it led to was.
bool KeepsReadOnly(DWORD existing) {
  return (existing & FILE_ATTRIBUTE_READONLY) != 0 && (existing & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

void WriteFileAtomically(const std::string& path, const FileWriter& write) {
  CommitWrittenFile(*WriteBeside(path, write), path);
}

std::unique_ptr<TemporaryFile> WriteBeside(const std::string& path, const FileWriter& write) {
  Result<std::unique_ptr<TemporaryFile>> temporary = TemporaryFile::Create(path);
  if (!temporary) {
    if (std::optional<DWORD> existing = ExistingAttributes(path); existing && IsPlainFolder(*existing)) {
      Fail("Cannot create file", path, SystemError(ErrorKind::IsAFolder));
    }
    Fail("Cannot create file", path, temporary.Error());
  }
  if (Status written = write(temporary.Value()->Content()); !written) Fail("Cannot write file", path, written.Error());
  return std::move(temporary).Value();
}

void CommitWrittenFile(TemporaryFile& written, const std::string& path) {
  const std::optional<DWORD> existing = ExistingAttributes(path);
  const bool replaces = existing.has_value();
  if (replaces && IsPlainFolder(*existing)) Fail("Cannot create file", path, SystemError(ErrorKind::IsAFolder));
  Status status;
  // A file written in full and closed is opened again by its name to be
  // flushed when it replaces one.
  if (replaces && !written.IsOpen()) status = written.Reopen();
  if (status && replaces && !::FlushFileBuffers(NativeFile::Handle(written.Content()))) status = LastError();
  if (Status closed = written.Close(); status) status = closed;
  if (!status) Fail("Cannot write file", path, status.Error());
  const bool readOnly = replaces && KeepsReadOnly(*existing);
  const std::wstring target = SystemPath(path);
  if (readOnly) {
    ::SetFileAttributesW(SystemPath(written.Path()).c_str(), FILE_ATTRIBUTE_READONLY);
    ::SetFileAttributesW(target.c_str(), *existing & ~FILE_ATTRIBUTE_READONLY);
  }
  if (Status committed = written.CommitTo(path); !committed) {
    if (readOnly) {
      ::SetFileAttributesW(target.c_str(), *existing);
      ::SetFileAttributesW(SystemPath(written.Path()).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    Fail("Cannot create file", path, committed.Error());
  }
}

}  // namespace inkweave::sys
