/*
 * Answers questions about paths and changes the file system through POSIX calls, turning errno
 * into a SystemError where the caller is told why. stat follows a link and lstat sees the link
 * itself, so FileExists is false for a dangling link that PathExists finds. Locks belong to the
 * open descriptor, so a HeldLock keeps the File that holds it. An empty folder name stands for the
 * current folder in ListFolder, ResolvedFolder and CreateFolders.
 */
#include "sys/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "sys/path.h"
#include "sys/posix/native.h"

namespace inkweave::sys {

namespace {

struct FolderCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

EntryKind KindOf(const std::string& path) {
  struct stat link;
  if (::lstat(path.c_str(), &link) != 0) return EntryKind::Other;
  if (S_ISDIR(link.st_mode)) return EntryKind::Folder;
  if (S_ISREG(link.st_mode)) return EntryKind::File;
  if (S_ISLNK(link.st_mode)) {
    struct stat target;
    if (::stat(path.c_str(), &target) != 0) return EntryKind::File;  // dangling: opening it reports why
    if (S_ISDIR(target.st_mode)) return EntryKind::LinkToFolder;
    if (S_ISREG(target.st_mode)) return EntryKind::File;
  }
  return EntryKind::Other;
}

}  // namespace

Result<std::vector<Entry>> ListFolder(const std::string& folder) {
  std::string base = WithTrailingDelimiter(folder);
  // base stays empty for the current folder, so KindOf below gets the bare name, which resolves
  // there too.
  std::unique_ptr<DIR, FolderCloser> dir(::opendir(base.empty() ? "." : base.c_str()));
  if (!dir) return LastError();
  std::vector<Entry> entries;
  while (dirent* item = ::readdir(dir.get())) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind;
    switch (item->d_type) {
      case DT_DIR: kind = EntryKind::Folder; break;
      case DT_REG: kind = EntryKind::File; break;
      default: kind = KindOf(base + name); break;  // links, and file systems that do not fill d_type
    }
    entries.push_back({std::move(name), kind});
  }
  // readdir promises no order; sorting by bytes gives the same list each time, with "B" before
  // "a".
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.Name < b.Name; });
  return entries;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool SameEntry(const std::string& a, const std::string& b) {
  struct stat first, second;
  if (::lstat(a.c_str(), &first) != 0 || ::lstat(b.c_str(), &second) != 0) return false;
  // An inode number is unique only within its device, so both must agree. Two hard links to one
  // file match; a symbolic link and its target do not.
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

Result<std::string> ResolvedFolder(const std::string& folder) {
  // Given no buffer, realpath allocates the result, which is freed below once copied.
  char* resolved = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
  if (resolved == nullptr) return LastError();
  std::string path = WithTrailingDelimiter(resolved);
  std::free(resolved);
  return path;
}

Result<DiskSpace> SpaceOf(const std::string& path) {
  struct statvfs figures;
  if (::statvfs(path.c_str(), &figures) != 0) return LastError();
  // Widened before multiplying, so the product is made in 64 bits: 1000 blocks of 4096 bytes give
  // 4096000. f_bavail leaves out the blocks reserved for privileged users.
  return DiskSpace{static_cast<std::uint64_t>(figures.f_blocks) * figures.f_frsize,
                   static_cast<std::uint64_t>(figures.f_bavail) * figures.f_frsize};
}

Result<PathFacts> FactsOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return LastError();
  return PathFacts{S_ISDIR(st.st_mode), st.st_uid == ::geteuid(), static_cast<std::int64_t>(st.st_mtime)};
}

Result<HeldLock> CreateLockedFile(const std::string& path) {
  const std::string making = path + ".new";
  const int fd = ::open(making.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return LastError();
  File file = NativeFile::Adopt(fd);
  // Locked under the ".new" name and only then renamed, so nobody can find the file at path before
  // its lock is held. The lock follows the open file, not the name.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(making.c_str(), path.c_str()) != 0) {
    // Taken before unlink, which may overwrite errno.
    const SystemError error = LastError();
    ::unlink(making.c_str());
    return error;
  }
  return HeldLock(std::move(file));
}

Result<HeldLock> TryLockFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return LastError();
  File file = NativeFile::Adopt(fd);
  // LOCK_NB fails at once when another holder has the lock, instead of waiting; file then closes
  // the descriptor.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return LastError();
  return HeldLock(std::move(file));
}

Result<std::uint64_t> FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return LastError();
  return static_cast<std::uint64_t>(st.st_size);
}

Status LookUp(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return LastError();
  return {};
}

void GrantOwnerAccess(const std::string& path, OwnerAccess access) {
  const mode_t wanted = access == OwnerAccess::Change ? S_IWUSR : S_IRWXU;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  // chmod follows links, so a link is left alone rather than changing its target.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return;
  // Bits are only added: a 0444 file given Change becomes 0644.
  if ((st.st_mode & wanted) != wanted) ::chmod(path.c_str(), (st.st_mode & 07777) | wanted);
}

Result<std::string> MakePrivateFolder(const std::string& pattern) {
  std::string name = pattern;
  // mkdtemp overwrites the X's ending the pattern in place, hence the copy.
  if (::mkdtemp(name.data()) == nullptr) return LastError();
  return name;
}

Status CreateFolders(const std::string& path) {
  if (path.empty()) return {};  // the current folder
  if (path.size() >= PATH_MAX) return SystemError(ErrorKind::NameTooLong);
  if (FolderExists(path)) return {};
  int fd = ::open(path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError();
  File folder = NativeFile::Adopt(fd);
  std::string level;
  // Each level is made and opened relative to the one before. "a/b//c" gives a, b, an empty level
  // that is skipped, and c.
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    level.assign(path, start, end - start);
    start = end + 1;
    if (level.empty()) continue;
    // EEXIST may be a folder already there or just made by another process; the open with
    // O_DIRECTORY tells it from a file.
    if (::mkdirat(fd, level.c_str(), 0777) != 0 && errno != EEXIST) return LastError();
    fd = ::openat(fd, level.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      // A file where the folder goes, as mkdir says.
      return errno == ENOTDIR ? SystemError(ErrorKind::Exists) : LastError();
    }
    // The assignment closes the parent, no longer needed now that its child is open; fd stays
    // valid while folder owns it.
    folder = NativeFile::Adopt(fd);
  }
  return {};
}

bool PathTooLong(std::string_view path) {
  // PATH_MAX counts the closing NUL, so a path of exactly that length is already too long.
  if (path.size() >= PATH_MAX) return true;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end - start > NAME_MAX) return true;
    start = end + 1;
  }
  return false;
}

Status DeleteFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return LastError();
  return {};
}

Status RemoveEmptyFolder(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return LastError();
  return {};
}

bool MatchesPatternIgnoringCase(const std::string& name, const std::string& pattern) {
  // Without FNM_PATHNAME or FNM_PERIOD, "*" also matches a slash or a leading dot. An error from
  // fnmatch counts as no match.
  return ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

}  // namespace inkweave::sys
