// Failures of the system as the layers above see them: each portable kind
// as a real failure on this system produces it, the text it prints, and the
// error a failure is raised as.
#include "sys/error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "base/exceptions.h"
#include "support/test_support.h"
#include "sys/console.h"
#include "sys/file_handle.h"
#include "sys/fs.h"
#include "sys/posix/native.h"
#include "sys/result.h"
#include "sys/temporary_file.h"

namespace inkweave::sys {
namespace {

// The failure of a call that must fail.
template <typename T>
SystemError FailureOf(const Result<T>& result) {
  EXPECT_FALSE(result.Ok()) << "it worked";
  return result ? SystemError(ErrorKind::Other) : result.Error();
}

TEST(SystemError, EachKindComesFromARealFailureWithTheSystemsText) {
  test::TempFolder folder;
  test::WriteFile(folder / "file", "a file");
  test::MakeFolders(folder / "folder");
  ASSERT_EQ(::symlink("loop-b", (folder / "loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", (folder / "loop-b").c_str()), 0);
  test::WriteFile(folder / "locked", "");
  Result<HeldLock> held = TryLockFile(folder / "locked");
  ASSERT_TRUE(held.Ok());
  // A user is denied a folder without write permission; root is denied
  // removing an entry of the process file system, which nobody may.
  const bool root = ::geteuid() == 0;
  test::MakeFolders(folder / "read-only");
  test::WriteFile(folder / "read-only/kept", "");
  ::chmod((folder / "read-only").c_str(), 0500);
  const std::string denied = root ? "/proc/self/status" : folder / "read-only/kept";

  struct Case {
    const char* What;
    std::function<SystemError()> Fail;
    ErrorKind Kind;
    std::string Message;
  } cases[] = {
      {"a missing file opened", [&] { return FailureOf(File::OpenForReading(folder / "missing")); },
       ErrorKind::NotFound, "No such file or directory"},
      {"a folder made where a file is", [&] { return FailureOf(CreateFolders(folder / "file")); }, ErrorKind::Exists,
       "File exists"},
      {"a file listed as a folder", [&] { return FailureOf(ListFolder(folder / "file")); }, ErrorKind::NotAFolder,
       "Not a directory"},
      {"a folder deleted as a file", [&] { return FailureOf(DeleteFile(folder / "folder")); }, ErrorKind::IsAFolder,
       "Is a directory"},
      {"an entry the user may not remove", [&] { return FailureOf(DeleteFile(denied)); }, ErrorKind::AccessDenied,
       root ? "Operation not permitted" : "Permission denied"},
      {"a name of 300 bytes", [&] { return FailureOf(File::OpenForReading(folder / std::string(300, 'n'))); },
       ErrorKind::NameTooLong, "File name too long"},
      {"links that lead round in a loop", [&] { return FailureOf(File::OpenForReading(folder / "loop-a")); },
       ErrorKind::TooManyLinks, "Too many levels of symbolic links"},
      {"a file locked by someone else", [&] { return FailureOf(TryLockFile(folder / "locked")); }, ErrorKind::Busy,
       "Resource temporarily unavailable"},
      {"a disk that is full",
       [&] {
         File full = NativeFile::Adopt(::open("/dev/full", O_WRONLY | O_CLOEXEC));
         return FailureOf(full.WriteAll("bytes"));
       },
       ErrorKind::NoSpace, "No space left on device"},
      {"a question asked of no terminal",
       [&] {
         File null = NativeFile::Adopt(::open("/dev/null", O_RDONLY | O_CLOEXEC));
         return FailureOf(CheckTerminal(NativeFile::StreamOf(NativeFile::Descriptor(null))));
       },
       ErrorKind::NotATerminal, "Inappropriate ioctl for device"},
      {"a folder pattern without its six X", [&] { return FailureOf(MakePrivateFolder(folder / "no-pattern")); },
       ErrorKind::Other, "Invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const SystemError error = c.Fail();
    EXPECT_EQ(error.Kind(), c.Kind);
    EXPECT_EQ(error.Message(), c.Message);
  }
  ::chmod((folder / "read-only").c_str(), 0700);
}

// Once the process is ending, no temporary file is made: that fails as
// Interrupted. In a process of its own, since nothing is made after.
TEST(SystemErrorDeathTest, NoFileIsMadeOnceTheProcessIsEnding) {
  test::TempFolder folder;
  EXPECT_EXIT(
      {
        RemoveTemporaryFilesNow();
        Result<std::unique_ptr<TemporaryFile>> made = TemporaryFile::Create(folder / "book.fb2");
        if (!made && made.Error().Kind() == ErrorKind::Interrupted) {
          std::fputs(made.Error().Message().c_str(), stderr);
          ::_exit(0);
        }
        ::_exit(1);
      },
      ::testing::ExitedWithCode(0), "^Interrupted system call$");
  EXPECT_EQ(test::ListTree(folder.Path()).size(), 0u);
}

// A failure the program finds itself speaks the system's words for its
// kind, and is raised with the lead before the text; a full disk as the
// error the run reports as such.
TEST(SystemError, AFailureIsRaisedWithTheLeadAndItsText) {
  struct Case {
    ErrorKind Kind;
    const char* Message;
  } cases[] = {
      {ErrorKind::NotFound, "No such file or directory"}, {ErrorKind::NotAFolder, "Not a directory"},
      {ErrorKind::IsAFolder, "Is a directory"},           {ErrorKind::NoSpace, "No space left on device"},
      {ErrorKind::Other, "Input/output error"},
  };
  for (const Case& c : cases) {
    const SystemError error(c.Kind);
    EXPECT_EQ(error.Kind(), c.Kind);
    EXPECT_EQ(error.Message(), c.Message);
    const Status failed = error;
    try {
      failed.OrRaise("Cannot write file \"a.fb2\". ");
      ADD_FAILURE() << c.Message;
    } catch (const NoSpaceError& e) {
      EXPECT_EQ(c.Kind, ErrorKind::NoSpace);
      EXPECT_EQ(std::string(e.what()), std::string("Cannot write file \"a.fb2\". ") + c.Message);
    } catch (const IoError& e) {
      EXPECT_NE(c.Kind, ErrorKind::NoSpace);
      EXPECT_EQ(std::string(e.what()), std::string("Cannot write file \"a.fb2\". ") + c.Message);
    }
  }
  EXPECT_EQ(Result<int>(7).OrRaise(), 7);
  EXPECT_EQ(Result<int>(SystemError(ErrorKind::Busy)).ValueOr(3), 3);
}

}  // namespace
}  // namespace inkweave::sys
