// Thin layer over the file system: folder listings, existence tests, folder
// creation and removal, locks. Paths are UTF-8 strings (sys/path.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sys/file_handle.h"
#include "sys/result.h"

namespace inkweave::sys {

enum class EntryKind {
  File,          // a regular file, or a symbolic link to one (or a dangling link)
  Folder,        // a real folder (not a link)
  LinkToFolder,  // a symbolic link that leads to a folder: never followed by walks
  Other,         // a pipe, socket or device: never opened
};

struct Entry {
  std::string Name;  // without the folder
  EntryKind Kind;
};

// The entries of a folder without "." and "..", read whole and sorted by name
// (byte order).
Result<std::vector<Entry>> ListFolder(const std::string& folder);

// The path names an existing file (following links), not a folder.
bool FileExists(const std::string& path);
// The path names an existing folder (following links).
bool FolderExists(const std::string& path);
// The path names anything at all, a dangling link included.
bool PathExists(const std::string& path);

// Both paths name the same directory entry's file: the same file, or the same
// link (links are not followed). False when either names nothing.
bool SameEntry(const std::string& a, const std::string& b);

// The folder's absolute path with every link and "." or ".." resolved, ending
// with "/".
Result<std::string> ResolvedFolder(const std::string& folder);

// The size of a file system and the bytes an unprivileged user may still write on it.
struct DiskSpace {
  std::uint64_t Total = 0;
  std::uint64_t Available = 0;
};
// The figures of the file system that holds path.
Result<DiskSpace> SpaceOf(const std::string& path);

// What the system tells of a path, without following a link.
struct PathFacts {
  bool IsFolder = false;      // a real folder, not a link to one
  bool OwnedByUs = false;     // owned by the user the process runs as
  std::int64_t Modified = 0;  // seconds since the epoch
};
Result<PathFacts> FactsOf(const std::string& path);

// An exclusive advisory lock on a file, held while the object lives and
// given up when the process ends, however it ends.
class HeldLock {
 public:
  explicit HeldLock(File file) : file_(std::move(file)) {}

 private:
  File file_;
};

// Creates the file at path already locked: it is made and locked under
// another name and renamed into place, so nobody ever finds it unlocked
// while its maker lives.
Result<HeldLock> CreateLockedFile(const std::string& path);
// Locks the existing file at path (a link is not followed); Busy when
// someone holds it.
Result<HeldLock> TryLockFile(const std::string& path);

// The size in bytes of the file path leads to (a link is followed).
Result<std::uint64_t> FileSize(const std::string& path);

// Looks path up (a link is followed): a failure when it names nothing.
Status LookUp(const std::string& path);

// What GrantOwnerAccess adds: the owner's write permission, or for a folder
// read, write and search permissions.
enum class OwnerAccess { Change, EnterAndChange };
// Adds the owner's permissions to a real file or folder (never through a
// link, which would change something elsewhere), so that a read-only entry
// can go. The outcome is not looked at: the deletion that follows tells.
void GrantOwnerAccess(const std::string& path, OwnerAccess access);

// Creates a new folder, mode 0700, named by pattern with its six trailing X
// made unpredictable: its name.
Result<std::string> MakePrivateFolder(const std::string& pattern);

// Creates the folder with every missing parent, a level at a time from the
// first, each entered by its handle: the system looks each level up once,
// so the work grows with the path's length and not with its square. Ok when
// it exists as a folder afterwards; a file where a folder goes fails as
// Exists, as making a folder says.
Status CreateFolders(const std::string& path);

// The path is more than the system takes: PATH_MAX bytes or more in all, or
// a level longer than NAME_MAX bytes.
bool PathTooLong(std::string_view path);
// Deletes a file (or a link).
Status DeleteFile(const std::string& path);
// Removes an empty folder.
Status RemoveEmptyFolder(const std::string& path);

// The whole of name matches the shell pattern: "*" takes any run of
// characters, "/" included; letters are compared without case.
bool MatchesPatternIgnoringCase(const std::string& name, const std::string& pattern);

}  // namespace inkweave::sys
