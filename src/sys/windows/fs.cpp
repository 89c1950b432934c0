/*
 * Answers file system questions and makes changes through Windows' wide calls, taking UTF-8 paths
 * that SystemPath converts on the way in. Questions about a path go one of two ways: AttributesOf
 * describes a link itself, while TargetAttributes opens what the link leads to, so the public
 * checks differ in how they see links. Failures come back as the system's last error, which has to
 * be read before another call can replace it. Lock files share one scheme, in which the lock lives
 * as long as the handle that the returned HeldLock keeps. The pattern matcher is plain string work
 * and asks the system nothing.
 */
#include "sys/fs.h"

#include <algorithm>
#include <random>

#include "sys/path.h"
#include "sys/windows/native.h"

namespace inkweave::sys {

namespace {

// The longest path the "\\?\" form takes, in UTF-16 units, and the longest
// name of one level.
constexpr std::size_t kLongestPath = 32767;
// Counted in UTF-16 units, not UTF-8 bytes: PathTooLong measures a path after widening it.
constexpr std::size_t kLongestName = 255;

// A search handle has to be closed with FindClose; CloseHandle does not take one.
struct FindCloser {
  void operator()(HANDLE handle) const { ::FindClose(handle); }
};

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool IsFolderAttribute(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// A symbolic link to a file comes out as File, since only folders are told apart by link. A caller
// that must not touch links has to check the attributes itself. dwReserved0 holds the reparse tag
// only when the reparse attribute is set, hence the order of the test.
EntryKind KindOf(const WIN32_FIND_DATAW& found) {
  const DWORD attributes = found.dwFileAttributes;
  // Only symbolic links and junctions lead elsewhere; other reparse points
  // (files kept in the cloud, deduplicated files) are files of their own.
  const bool link = IsLink(attributes) &&
                    (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
  if (IsFolderAttribute(attributes)) return link ? EntryKind::LinkToFolder : EntryKind::Folder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::Other;
  return EntryKind::File;
}

// The attributes of whatever is at path, a link itself included.
bool AttributesOf(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return ::GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

// The path leads (through links) to something: its attributes.
bool TargetAttributes(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  // Without FILE_FLAG_OPEN_REPARSE_POINT the open follows links, so a link whose target is gone
  // fails here. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all.
  HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  return ok;
}

std::string RandomLetters(std::size_t count) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // Both bounds are included: sizeof counts 36 characters and the closing NUL, 37, so the highest
  // index is 35, the "9".
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::string letters(count, 'x');
  for (char& c : letters) c = kAlphabet[pick(generator)];
  return letters;
}

// Locks only the first byte. That is enough because both lock functions here ask for the same
// byte, and Windows allows a lock past the end, so an empty file can be locked too. A lock held
// elsewhere gives an error at once instead of a wait.
Status LockWhole(HANDLE handle) {
  OVERLAPPED at{};
  if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return LastError();
  return {};
}

// The length of the part of path that names a root: "C:\", "\\server\share\", "\", or none.
std::size_t RootLength(std::string_view path) {
  // For "\\server\share\books" the delimiters are found at 8 and 14, so the root is 15 long.
  // "\\?\C:\books" falls out of the same search: 3 and 6, giving 7 for "\\?\C:\".
  if (path.size() >= 2 && IsDelimiter(path[0]) && IsDelimiter(path[1])) {
    std::size_t server = path.find_first_of("/\\", 2);
    if (server == std::string_view::npos) return path.size();
    std::size_t share = path.find_first_of("/\\", server + 1);
    return share == std::string_view::npos ? path.size() : share + 1;
  }
  // "C:\books" gives 3, but "C:books" gives 2: it is relative to the drive's current folder, and
  // its first level starts right after the colon.
  if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && IsDelimiter(path[2]) ? 3 : 2;
  return !path.empty() && IsDelimiter(path[0]) ? 1 : 0;
}

bool MatchesFrom(std::string_view name, std::string_view pattern);

// Folds ASCII letters only; other bytes, those of accented letters included, must match exactly.
char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A bracket expression at the start of pattern ("[abc]", "[!a-z]"): whether
// c matches it, and its length; 0 when it is not closed (then "[" is itself).
std::size_t MatchBracket(std::string_view pattern, char c, bool& matched) {
  std::size_t i = 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool any = false;
  // A "]" in first place is a member, not the end, so "[]a]" matches "]" or "a".
  for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
    char low = pattern[i];
    char high = low;
    // A "-" just before the closing "]" makes no range: "[a-]" matches "a" or "-".
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = pattern[i + 2];
      i += 3;
    } else {
      ++i;
    }
    const char folded = Folded(c);
    // The folded test makes "[A-Z]" match "q". The plain test keeps ranges that folding would turn
    // around: "[Z-_]" becomes "z" to "_", which is empty, yet still matches "Z" as written.
    if ((Folded(low) <= folded && folded <= Folded(high)) || (low <= c && c <= high)) any = true;
  }
  if (i >= pattern.size()) return 0;
  matched = any != negated;
  // Counts the closing bracket: "[!a-z]" ends with i at 5 and gives 6.
  return i + 1;
}

// Consumes name and pattern together from the front, and succeeds only when both run out.
// Delimiters get no special treatment, so the wildcards match them as well.
bool MatchesFrom(std::string_view name, std::string_view pattern) {
  while (!pattern.empty()) {
    const char p = pattern.front();
    if (p == '*') {
      pattern.remove_prefix(1);
      // Tries the rest of the pattern on each remainder of the name, the empty one included, so
      // "a*" matches "a". For "*.txt" and "a.txt", skip 0 fails on "a" against "." and skip 1
      // matches.
      for (std::size_t skip = 0; skip <= name.size(); ++skip) {
        if (MatchesFrom(name.substr(skip), pattern)) return true;
      }
      return false;
    }
    // Comes after the "*" case, which may match nothing, and before the cases that read
    // name.front().
    if (name.empty()) return false;
    if (p == '?') {
      pattern.remove_prefix(1);
      name.remove_prefix(1);
      continue;
    }
    if (p == '[') {
      bool matched = false;
      // A length of 0 falls through to the plain comparison below, where "[" stands for itself.
      if (const std::size_t length = MatchBracket(pattern, name.front(), matched); length > 0) {
        if (!matched) return false;
        pattern.remove_prefix(length);
        name.remove_prefix(1);
        continue;
      }
    }
    if (Folded(p) != Folded(name.front())) return false;
    pattern.remove_prefix(1);
    name.remove_prefix(1);
  }
  return name.empty();
}

}  // namespace

// The entries come without "." and "..", sorted by the bytes of their names, so "B" stands before
// "a". An error in the middle of the search gives the error, not a partial list.
Result<std::vector<Entry>> ListFolder(const std::string& folder) {
  const std::string pattern = JoinPath(folder.empty() ? "." : folder, "*");
  WIN32_FIND_DATAW found;
  HANDLE first = ::FindFirstFileExW(SystemPath(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                    nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (first == INVALID_HANDLE_VALUE) {
    // Kept now, because the FileExists call below makes system calls that can replace the last
    // error.
    const DWORD error = ::GetLastError();
    // A file where the folder should be (systems differ in the code they give).
    std::string named = folder;
    while (named.size() > 1 && IsDelimiter(named.back())) named.pop_back();
    if (error == ERROR_DIRECTORY || FileExists(named)) return SystemError(ErrorKind::NotAFolder);
    if (error == ERROR_FILE_NOT_FOUND) return std::vector<Entry>{};  // no entry at all, not even "."
    return SystemError::FromCode(static_cast<int>(error));
  }
  // Closes the search on each way out from here; the loop goes on using the raw handle.
  std::unique_ptr<void, FindCloser> search(first);
  std::vector<Entry> entries;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({Utf8(name), KindOf(found)});
  } while (::FindNextFileW(first, &found));
  // FindNextFileW returns zero both at the end and on failure; only the error code tells them
  // apart, so no call may come between it and this line.
  if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES) {
    return SystemError::FromCode(static_cast<int>(error));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.Name < b.Name; });
  return entries;
}

// Follows links: a link to a file counts, a link to nothing does not.
bool FileExists(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info;
  return TargetAttributes(path, info) && !IsFolderAttribute(info.dwFileAttributes);
}

bool FolderExists(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info;
  return TargetAttributes(path, info) && IsFolderAttribute(info.dwFileAttributes);
}

// True for a link whose target is gone, where FileExists and FolderExists are both false.
bool PathExists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return AttributesOf(path, data);
}

// Compares volume and file index rather than text, so two spellings of one path, or two hard links
// to one file, are the same. Links are opened themselves: a link and its target are different
// entries. If either cannot be opened, the answer is false.
bool SameEntry(const std::string& a, const std::string& b) {
  auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION first, second;
  if (!identity(a, first) || !identity(b, second)) return false;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// The removal of a run's temporary files compares a stored path with a fresh result of this
// function, so a change in the form returned here would make it skip folders already listed.
Result<std::string> ResolvedFolder(const std::string& folder) {
  HANDLE handle = ::CreateFileW(SystemPath(folder.empty() ? "." : folder).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  std::wstring resolved(MAX_PATH, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(handle, resolved.data(), static_cast<DWORD>(resolved.size()), 0);
  // On success the length leaves out the NUL and is below the buffer's size; when the buffer is
  // too small it is the size needed. A path of 300 units thus fails with 260 and succeeds on the
  // second call.
  if (length >= resolved.size()) {
    resolved.resize(length + 1);
    length = ::GetFinalPathNameByHandleW(handle, resolved.data(), static_cast<DWORD>(resolved.size()), 0);
  }
  // Taken before CloseHandle, which may replace the last error; it means something only if the
  // length check below fails.
  const SystemError failure = LastError();
  ::CloseHandle(handle);
  if (length == 0 || length >= resolved.size()) return failure;
  resolved.resize(length);
  // The plain form where it is enough: "C:\books", "\\server\share\books".
  if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    // Drops the 8 characters of "\\?\UNC\" and puts back the two leading backslashes.
    resolved = L"\\\\" + resolved.substr(8);
  } else if (resolved.rfind(L"\\\\?\\", 0) == 0 && resolved.size() < MAX_PATH) {
    // A path of MAX_PATH units or more, prefix included, keeps its "\\?\", since the plain form
    // may not reach it.
    resolved = resolved.substr(4);
  }
  return WithTrailingDelimiter(Utf8(resolved));
}

// The path need not exist: for "new.txt" FolderPart is empty, and the current folder is asked
// about instead. The available figure is what this user may use, which a quota can make smaller
// than the free space.
Result<DiskSpace> SpaceOf(const std::string& path) {
  ULARGE_INTEGER available{}, total{};
  // The call takes a folder: a file's is its folder's.
  std::string folder = FolderExists(path) ? WithTrailingDelimiter(path) : FolderPart(path);
  if (folder.empty()) folder = ".\\";
  if (!::GetDiskFreeSpaceExW(SystemPath(folder).c_str(), &available, &total, nullptr)) return LastError();
  return DiskSpace{total.QuadPart, available.QuadPart};
}

// Describes the entry itself: a link to a folder is not reported as a folder, and the time is the
// link's own.
Result<PathFacts> FactsOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!AttributesOf(path, data)) return LastError();
  const bool folder = IsFolderAttribute(data.dwFileAttributes) && !IsLink(data.dwFileAttributes);
  // Whatever the user may change counts as the user's own: Windows gives
  // files to the Administrators group as often as to the user.
  return PathFacts{folder, true, UnixSeconds(data.ftLastWriteTime)};
}

// The file is made and locked under a side name and only then moved to path, so nobody can find it
// at path unlocked. The lock belongs to the open handle and survives the rename. Whatever stood at
// path is replaced.
Result<HeldLock> CreateLockedFile(const std::string& path) {
  const std::string making = path + ".new";
  // CREATE_NEW lets just one of several processes make the side file. FILE_SHARE_DELETE is what
  // allows the move while this handle stays open.
  HANDLE handle = ::CreateFileW(SystemPath(making).c_str(), GENERIC_READ | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  File file = NativeFile::Adopt(handle);
  Status locked = LockWhole(handle);
  if (locked && !::MoveFileExW(SystemPath(making).c_str(), SystemPath(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    locked = LastError();
  }
  if (!locked) {
    ::DeleteFileW(SystemPath(making).c_str());
    return locked.Error();
  }
  return HeldLock(std::move(file));
}

// Never creates the file, and fails at once when another handle holds the lock. A link at path is
// opened itself, not followed.
Result<HeldLock> TryLockFile(const std::string& path) {
  HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  File file = NativeFile::Adopt(handle);
  // On failure the File closes the handle as it goes out of scope.
  if (Status locked = LockWhole(handle); !locked) return locked.Error();
  return HeldLock(std::move(file));
}

Result<std::uint64_t> FileSize(const std::string& path) {
  Result<File> file = File::OpenForReading(path);
  if (!file) return file.Error();
  Result<FileFacts> facts = file.Value().Describe();
  if (!facts) return facts.Error();
  return facts.Value().Size;
}

// Like FileExists or FolderExists, but tells why the path leads nowhere.
Status LookUp(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!TargetAttributes(path, info)) return LastError();
  return {};
}

void GrantOwnerAccess(const std::string& path, OwnerAccess) {
  // The read-only attribute is all that stands in the way: folders have no
  // permission to search of their own.
  const std::wstring wide = SystemPath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  // Links are left alone: setting attributes by path would change the link, not its target.
  if (attributes == INVALID_FILE_ATTRIBUTES || IsLink(attributes)) return;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) ::SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

// The last six characters of the pattern are replaced: "work-XXXXXX" keeps a stem of 5. A shorter
// pattern is replaced whole, with as many letters as it had.
Result<std::string> MakePrivateFolder(const std::string& pattern) {
  constexpr std::size_t kLetters = 6;
  const std::size_t stem = pattern.size() >= kLetters ? pattern.size() - kLetters : 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = pattern.substr(0, stem) + RandomLetters(pattern.size() - stem);
    if (::CreateDirectoryW(SystemPath(name).c_str(), nullptr)) return name;
    // Only a name already taken is worth another try; other errors would come back with each new
    // name.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return LastError();
  }
  return SystemError(ErrorKind::Exists);
}

// Makes the missing levels from the root down; for "C:\books\new" that is "C:\books", then the
// whole path. Levels made before a failure stay.
Status CreateFolders(const std::string& path) {
  if (path.empty()) return {};  // the current folder
  // Checked first, so that a path bound to fail leaves no half of its levels behind.
  if (PathTooLong(path)) return SystemError(ErrorKind::NameTooLong);
  if (FolderExists(path)) return {};
  for (std::size_t start = RootLength(path); start < path.size();) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    // Doubled delimiters, as in "a//b", give an empty level, which is skipped.
    const bool level = end > start;
    start = end + 1;
    if (!level) continue;
    const std::wstring made = SystemPath(path.substr(0, end));
    if (::CreateDirectoryW(made.c_str(), nullptr)) continue;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return SystemError::FromCode(static_cast<int>(error));
    // A file where the folder goes, as making a folder says.
    const DWORD attributes = ::GetFileAttributesW(made.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !IsFolderAttribute(attributes)) return SystemError(ErrorKind::Exists);
  }
  return {};
}

// A name of 255 units passes and one of 256 does not; the whole path must stay below 32759.
bool PathTooLong(std::string_view path) {
  const std::wstring wide = Wide(path);
  if (wide.size() >= kLongestPath - 8) return true;  // room for "\\?\UNC\"
  for (std::size_t start = 0; start <= wide.size();) {
    std::size_t end = wide.find_first_of(L"/\\", start);
    if (end == std::wstring::npos) end = wide.size();
    if (end - start > kLongestName) return true;
    start = end + 1;
  }
  return false;
}

// A link is deleted itself, not what it leads to.
Status DeleteFile(const std::string& path) {
  const std::wstring wide = SystemPath(path);
  // Held by nobody else: deleted through a handle of its own, gone at once.
  HANDLE alone = ::CreateFileW(wide.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (alone != INVALID_HANDLE_VALUE) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    // This only marks the file; it goes when the handle is closed below.
    const bool deleted = ::SetFileInformationByHandle(alone, FileDispositionInfo, &disposition, sizeof disposition);
    const SystemError failure = LastError();
    ::CloseHandle(alone);
    if (!deleted) return failure;
    return {};
  }
  if (::GetLastError() != ERROR_SHARING_VIOLATION) return LastError();
  // Open elsewhere (a lock this process holds on it, say): a deleted file
  // keeps its name until the last handle closes, and its folder could not
  // go meanwhile. It waits for that under a name of its own in the
  // temporary folder instead.
  const std::string waiting = JoinPath(TemporaryFolder(), ".inkweave-deleted-" + RandomLetters(12));
  const std::wstring moved = SystemPath(waiting);
  // With no flags the move neither replaces a file nor copies to another volume. When it fails,
  // the file is deleted under its own name below.
  if (::MoveFileExW(wide.c_str(), moved.c_str(), 0)) {
    if (!::DeleteFileW(moved.c_str())) return LastError();
    return {};
  }
  if (!::DeleteFileW(wide.c_str())) return LastError();
  return {};
}

// RemoveDirectoryW refuses a folder that still has entries, so nothing inside can be lost.
Status RemoveEmptyFolder(const std::string& path) {
  if (!::RemoveDirectoryW(SystemPath(path).c_str())) return LastError();
  return {};
}

bool MatchesPatternIgnoringCase(const std::string& name, const std::string& pattern) {
  return MatchesFrom(name, pattern);
}

}  // namespace inkweave::sys
