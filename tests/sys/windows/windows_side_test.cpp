// What only the Windows side does: both delimiters, drive letters and
// shares, the "\\?\" form, the read-only attribute, a target another
// program holds open, a lock file deleted while held, the system's texts,
// the console's line end and UTF-8 through a redirected stream.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "sys/atomic_file.h"
#include "sys/console.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/path.h"
#include "sys/temporary_file.h"
#include "sys/windows/native.h"

namespace inkweave::sys {
namespace {

// A folder of its own under the temporary folder, removed with what it holds.
class Scratch {
 public:
  // The path is kept with a backslash at its end, so that operator/ and RemoveAll can simply
  // append names.
  Scratch() { path_ = MakePrivateFolder(JoinPath(TemporaryFolder(), "windows-side-XXXXXX")).OrRaise() + "\\"; }
  ~Scratch() { RemoveAll(path_); }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  // Empties the folder from the deepest level up, since only an empty folder can be removed. The
  // argument must end with a delimiter, because entry names are appended to it directly. If the
  // listing fails, the removal of the folder is still tried.
  static void RemoveAll(const std::string& folder) {
    Result<std::vector<Entry>> entries = ListFolder(folder);
    if (entries) {
      for (const Entry& entry : entries.Value()) {
        const std::string path = folder + entry.Name;
        // Comes before the delete because a read-only file, such as one test leaves behind, can
        // refuse deletion.
        GrantOwnerAccess(path, OwnerAccess::EnterAndChange);
        if (entry.Kind == EntryKind::Folder) {
          RemoveAll(path + "\\");
        } else {
          // The result is dropped so that one stubborn file does not stop the removal of the
          // others.
          static_cast<void>(DeleteFile(path));
        }
      }
    }
    static_cast<void>(RemoveEmptyFolder(folder));
  }
  std::string path_;
};

// The callback hands the result of WriteAll back to WriteFileAtomically. A write that cannot be
// completed throws IoError, which the test with the held target relies on.
void Write(const std::string& path, const std::string& bytes) {
  WriteFileAtomically(path, [&](File& file) { return file.WriteAll(bytes); });
}

DWORD Attributes(const std::string& path) { return ::GetFileAttributesW(SystemPath(path).c_str()); }

TEST(WindowsPath, TakesBothDelimitersDriveLettersAndShares) {
  struct Case {
    const char* Path;
    const char* Folder;
    const char* Name;
    bool Absolute;
  } cases[] = {
      {"C:\\books\\a.fb2", "C:\\books\\", "a.fb2", true},
      {"C:/books/a.fb2", "C:/books/", "a.fb2", true},
      {"books\\shelf/a.fb2", "books\\shelf/", "a.fb2", false},
      {"C:a.fb2", "C:", "a.fb2", false},
      {"\\\\server\\share\\a.fb2", "\\\\server\\share\\", "a.fb2", true},
      {"\\books\\a.fb2", "\\books\\", "a.fb2", true},
      {"/tmp/a.fb2", "/tmp/", "a.fb2", true},
      {"a.fb2", "", "a.fb2", false},
  };
  // "C:a.fb2" names a file in the current folder of drive C, so it is not absolute and its folder
  // part is "C:" alone. "\books\a.fb2" counts as absolute though it names no drive.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(FolderPart(c.Path), c.Folder);
    EXPECT_EQ(FileNamePart(c.Path), c.Name);
    EXPECT_EQ(IsAbsolutePath(c.Path), c.Absolute);
  }
  EXPECT_EQ(JoinPath("books", "a.fb2"), "books\\a.fb2");
  EXPECT_EQ(JoinPath("books/", "a.fb2"), "books/a.fb2");
  // No delimiter is put after a bare drive: "C:\a.fb2" would be the root of the drive, another
  // place than "C:a.fb2".
  EXPECT_EQ(JoinPath("C:", "a.fb2"), "C:a.fb2");
  EXPECT_EQ(WithTrailingDelimiter("C:\\books"), "C:\\books\\");
}

TEST(WindowsPath, LongPathsTakeTheExtendedFormAndStillWork) {
  // A short path only has its slashes turned into backslashes and gets no prefix.
  EXPECT_EQ(SystemPath("C:/books/a.fb2"), L"C:\\books\\a.fb2");
  // A relative path that is short by itself but long under the current folder.
  const std::string relative(MAX_PATH - 14, 'r');
  EXPECT_EQ(SystemPath(relative).rfind(L"\\\\?\\", 0), 0U);
  // For a share, "UNC\" after the prefix stands in place of the two leading backslashes.
  const std::wstring share = SystemPath("\\\\server\\share\\" + std::string(300, 'n'));
  EXPECT_EQ(share.rfind(L"\\\\?\\UNC\\server\\share\\", 0), 0U);

  Scratch scratch;
  // Windows counts UTF-16 units, not bytes: a level such as "уровень-120/" is 19 bytes but 12
  // units. The path therefore grows to 400 bytes to be surely past MAX_PATH, which is 260.
  std::string deep = scratch.Path();
  while (deep.size() < 400) deep += "уровень-" + std::to_string(deep.size()) + "/";
  ASSERT_TRUE(CreateFolders(deep).Ok());
  const std::string book = deep + "книга.fb2";
  Write(book, "text");
  EXPECT_EQ(SystemPath(book).rfind(L"\\\\?\\", 0), 0U);
  EXPECT_EQ(ReadWholeFile(book).OrRaise(), "text");
  Result<std::vector<Entry>> listed = ListFolder(deep);
  ASSERT_TRUE(listed.Ok());
  ASSERT_EQ(listed.Value().size(), 1U);
  EXPECT_EQ(listed.Value()[0].Name, "книга.fb2");
}

TEST(WindowsFiles, AReplacedReadOnlyFileStaysReadOnly) {
  Scratch scratch;
  const std::string path = scratch / "a.fb2";
  Write(path, "old");
  // Set by the system call itself, so that the second Write meets a target that is already
  // read-only.
  ASSERT_TRUE(::SetFileAttributesW(SystemPath(path).c_str(), FILE_ATTRIBUTE_READONLY));
  Write(path, "new");
  EXPECT_EQ(ReadWholeFile(path).OrRaise(), "new");
  EXPECT_NE(Attributes(path) & FILE_ATTRIBUTE_READONLY, 0U);
  EXPECT_EQ(ListFolder(scratch.Path()).OrRaise().size(), 1U);  // no temporary file left
}

TEST(WindowsFiles, ATargetHeldOpenWithoutSharingFailsAndIsLeftAsItWas) {
  Scratch scratch;
  const std::string path = scratch / "a.fb2";
  Write(path, "old");
  // Sharing allows other readers only, not writing or deleting, so the target cannot be replaced
  // while this handle is open.
  HANDLE held = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  try {
    Write(path, "new");
    // ADD_FAILURE records the failure without leaving the test, so the handle is still closed
    // below.
    ADD_FAILURE() << "the write went through";
  } catch (const IoError& error) {
    // Only the start is compared, because the system's reason that follows depends on the language
    // of Windows.
    EXPECT_EQ(std::string(error.what()).rfind("Cannot create file \"" + path + "\". ", 0), 0U) << error.what();
  }
  ::CloseHandle(held);
  EXPECT_EQ(ReadWholeFile(path).OrRaise(), "old");
  // The one entry is the target: the failed write took its temporary file away again.
  EXPECT_EQ(ListFolder(scratch.Path()).OrRaise().size(), 1U);
}

TEST(WindowsFiles, ALockedFileDeletedWhileHeldLetsItsFolderGo) {
  Scratch scratch;
  const std::string folder = scratch / "run\\";
  ASSERT_TRUE(CreateFolders(folder).Ok());
  {
    Result<HeldLock> lock = CreateLockedFile(folder + ".lock");
    ASSERT_TRUE(lock.Ok());
    // The second try is made in the same process, and it too is turned away as long as the first
    // lock is held.
    Result<HeldLock> second = TryLockFile(folder + ".lock");
    ASSERT_FALSE(second.Ok());
    EXPECT_EQ(second.Error().Kind(), ErrorKind::Busy);
    EXPECT_TRUE(DeleteFile(folder + ".lock").Ok());
    // The lock is still held here. A deleted file whose name stayed until its last handle closed
    // would keep the folder from being empty, so this passes only if the name goes at once.
    EXPECT_TRUE(RemoveEmptyFolder(folder).Ok());
  }
  EXPECT_FALSE(PathExists(folder));
}

TEST(WindowsErrors, KindsFromTheSystemsCodesAndItsOwnTexts) {
  const std::pair<DWORD, ErrorKind> codes[] = {
      {ERROR_FILE_NOT_FOUND, ErrorKind::NotFound},       {ERROR_PATH_NOT_FOUND, ErrorKind::NotFound},
      {ERROR_ALREADY_EXISTS, ErrorKind::Exists},         {ERROR_FILE_EXISTS, ErrorKind::Exists},
      {ERROR_ACCESS_DENIED, ErrorKind::AccessDenied},    {ERROR_DISK_FULL, ErrorKind::NoSpace},
      {ERROR_SHARING_VIOLATION, ErrorKind::Busy},        {ERROR_LOCK_VIOLATION, ErrorKind::Busy},
      {ERROR_FILENAME_EXCED_RANGE, ErrorKind::NameTooLong}, {ERROR_INVALID_FUNCTION, ErrorKind::Other},
  };
  for (const auto& [code, kind] : codes) {
    const SystemError error = SystemError::FromCode(static_cast<int>(code));
    EXPECT_EQ(error.Kind(), kind) << code;
    const std::string text = error.Message();
    // An assertion that ends the test, because back() on an empty string is undefined.
    ASSERT_FALSE(text.empty()) << code;
    // The system's text without the full stop and line end it comes with.
    EXPECT_NE(text.back(), '.') << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
  // Codes of the C library come in through their own function and take their text from strerror,
  // not from Windows.
  EXPECT_EQ(SystemError::FromLibraryCode(ENOENT).Message(), std::strerror(ENOENT));
  EXPECT_EQ(SystemError::FromCode(ERROR_FILE_NOT_FOUND).LibraryCode(), ENOENT);
}

TEST(WindowsConsole, ARedirectedStreamGetsUtf8AndLinesEndWithCrLf) {
  EXPECT_EQ(LineEnd(), "\r\n");
  Scratch scratch;
  const std::string path = scratch / "out.txt";
  // Opened with no sharing, so it has to be closed before ReadWholeFile can open the path.
  HANDLE file = ::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const Stream stream = NativeFile::StreamOf(file);
  EXPECT_FALSE(IsTerminal(stream));
  EXPECT_EQ(CheckTerminal(stream).Error().Kind(), ErrorKind::NotATerminal);
  // This is the overload that takes a Stream, not the helper above. The bytes must arrive
  // unchanged: "\r\n" is not widened to "\r\r\n" and the Cyrillic letters stay UTF-8.
  EXPECT_TRUE(Write(stream, "Книга\r\n").Ok());
  ::CloseHandle(file);
  EXPECT_EQ(ReadWholeFile(path).OrRaise(), "Книга\r\n");
}

TEST(WindowsFolders, MatchesWalksAndMakesFolders) {
  EXPECT_TRUE(MatchesPatternIgnoringCase("Shelf/Book.FB2", "*.fb2"));
  EXPECT_TRUE(MatchesPatternIgnoringCase("a1.fb2", "a[0-9].fb?"));
  EXPECT_FALSE(MatchesPatternIgnoringCase("a.fb2.zip", "*.fb2"));
  Scratch scratch;
  // Both delimiters split levels, so this makes "a", then "b", then "c".
  ASSERT_TRUE(CreateFolders(scratch / "a/b\\c").Ok());
  Write(scratch / "a\\file", "x");
  EXPECT_EQ(CreateFolders(scratch / "a\\file\\d").Error().Kind(), ErrorKind::Exists);
  const std::vector<Entry> entries = ListFolder(scratch / "a").OrRaise();
  ASSERT_EQ(entries.size(), 2U);
  // The entries are checked by position, so the test needs "b" to be listed before "file".
  EXPECT_EQ(entries[0].Name, "b");
  EXPECT_EQ(entries[0].Kind, EntryKind::Folder);
  EXPECT_EQ(entries[1].Kind, EntryKind::File);
  EXPECT_EQ(ListFolder(scratch / "a\\file").Error().Kind(), ErrorKind::NotAFolder);
  // A delimiter after the name of a file must not change the kind of failure.
  EXPECT_EQ(ListFolder(scratch / "a\\file\\").Error().Kind(), ErrorKind::NotAFolder);
  // The ".." is worked out, so the result is the same folder as "a\b" and ends with a backslash.
  // SameEntry compares what the paths lead to, not their spelling.
  const std::string resolved = ResolvedFolder(scratch / "a/b/../b").OrRaise();
  EXPECT_EQ(resolved.back(), '\\');
  EXPECT_TRUE(SameEntry(resolved, scratch / "a\\b"));
  EXPECT_GT(SpaceOf(scratch.Path()).OrRaise().Total, 0U);
}

}  // namespace
}  // namespace inkweave::sys
