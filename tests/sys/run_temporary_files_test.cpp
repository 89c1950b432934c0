// Temporary files named after their run, the folders they were made in
// listed, and the removal of a dead run's files by that list.
#include "sys/run_temporary_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "sys/fs.h"
#include "sys/path.h"
#include "sys/temporary_file.h"

namespace inkweave::sys {
namespace {

using Tree = std::vector<std::string>;

// The records of a list: folders, each ending with a NUL.
std::string Records(const std::vector<std::string>& folders) {
  std::string records;
  for (const std::string& folder : folders) records += folder + '\0';
  return records;
}

// A temporary file beside target, which must be made.
std::unique_ptr<TemporaryFile> Made(const std::string& target) {
  Result<std::unique_ptr<TemporaryFile>> made = TemporaryFile::Create(target);
  EXPECT_TRUE(made.Ok()) << target;
  return made ? std::move(made).Value() : nullptr;
}

TEST(RunTemporaryFiles, AreNamedAfterTheRunAndTheirFoldersListedOnce) {
  test::TempFolder root;
  test::MakeFolders(root / "run");
  test::MakeFolders(root / "books/shelf");
  ASSERT_EQ(::symlink("books", (root / "link").c_str()), 0);
  NameTemporaryFilesAfterRun("abc123", root / "run/.folders", root / "run/");
  {
    std::vector<std::unique_ptr<TemporaryFile>> made;
    for (const char* target : {"books/shelf/a.fb2",
                               "link/shelf/b.fb2",  // the same folder, spelled through a link
                               "books/c.fb2", "run/member"}) {
      made.push_back(Made(root / target));
    }
    for (const std::unique_ptr<TemporaryFile>& file : made) {
      EXPECT_EQ(FileNamePart(file->Path()).rfind(".inkweave-abc123-", 0), 0u) << file->Path();
      EXPECT_EQ(FileNamePart(file->Path()).size(), 23u) << file->Path();
    }
  }
  NameTemporaryFilesPlainly();
  const std::string resolved = test::ReadFile(root / "run/.folders");
  char* real = ::realpath(root.Path().c_str(), nullptr);
  const std::string base = std::string(real) + "/";
  ::free(real);
  // Each spelling of a folder is listed when it is first met; the run's own
  // folder is not.
  EXPECT_EQ(resolved, Records({base + "books/shelf/", base + "books/shelf/", base + "books/"}));
  const std::unique_ptr<TemporaryFile> plain = Made(root / "books/d.fb2");
  EXPECT_EQ(FileNamePart(plain->Path()).size(), 16u) << plain->Path();
}

TEST(RunTemporaryFiles, OnlyTheRunsOwnFilesAreRemovedAndNoLinkIsFollowed) {
  test::TempFolder root;
  const std::string shelf = root / "shelf/";
  test::WriteFile(shelf + ".inkweave-abc123-aaaaaa", "the run's");
  test::WriteFile(shelf + ".inkweave-abc123-bbbbbb", "the run's");
  test::WriteFile(shelf + ".inkweave-abc123-cc", "too short");
  test::WriteFile(shelf + ".inkweave-abc123-dddddd-", "too long");
  test::WriteFile(shelf + ".inkweave-zzz999-aaaaaa", "another run's");
  test::WriteFile(shelf + ".inkweave-aaaaaa", "a plain name");
  test::WriteFile(shelf + "book.fb2", "a book");
  test::MakeFolders(shelf + ".inkweave-abc123-folder");
  test::WriteFile(root / "elsewhere/.inkweave-abc123-eeeeee", "behind a link");
  test::WriteFile(root / "victim", "victim");
  ASSERT_EQ(::symlink((root / "victim").c_str(), (shelf + ".inkweave-abc123-linkxx").c_str()), 0);
  ASSERT_EQ(::symlink((root / "elsewhere").c_str(), (root / "through").c_str()), 0);
  test::WriteFile(root / "list", Records({shelf, root / "through/", root / "gone/", "relative/", shelf}) + "/piece");

  RemoveTemporaryFilesOfRun("abc123", root / "list");
  EXPECT_EQ(test::ListTree(shelf),
            (Tree{".inkweave-aaaaaa", ".inkweave-abc123-cc", ".inkweave-abc123-dddddd-", ".inkweave-abc123-folder/",
                  ".inkweave-abc123-linkxx", ".inkweave-zzz999-aaaaaa", "book.fb2"}));
  EXPECT_TRUE(test::Exists(root / "elsewhere/.inkweave-abc123-eeeeee"));
  EXPECT_EQ(test::ReadFile(root / "victim"), "victim");
}

}  // namespace
}  // namespace inkweave::sys
