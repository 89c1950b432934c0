// Paths taken apart and put together, and the system's temporary folder.
#include "sys/path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace inkweave::sys {
namespace {

TEST(Path, PartsOfAPath) {
  struct Case {
    const char* Path;
    const char* Folder;
    const char* Name;
    bool Absolute;
  } cases[] = {
      {"/books/a.fb2", "/books/", "a.fb2", true},
      {"books/shelf/", "books/shelf/", "", false},
      {"a.fb2", "", "a.fb2", false},
      {"/", "/", "", true},
      {"", "", "", false},
      {"a\\b.fb2", "", "a\\b.fb2", false},  // a backslash is part of a name here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(FolderPart(c.Path), c.Folder);
    EXPECT_EQ(FileNamePart(c.Path), c.Name);
    EXPECT_EQ(IsAbsolutePath(c.Path), c.Absolute);
    EXPECT_EQ(FolderPart(c.Path) + FileNamePart(c.Path), c.Path);
  }
  EXPECT_EQ(Delimiter(), '/');
  EXPECT_TRUE(IsDelimiter('/'));
  EXPECT_FALSE(IsDelimiter('\\'));
  EXPECT_TRUE(EndsWithDelimiter("a/"));
  EXPECT_FALSE(EndsWithDelimiter("a"));
  EXPECT_FALSE(EndsWithDelimiter(""));
  EXPECT_EQ(WithTrailingDelimiter("a"), "a/");
  EXPECT_EQ(WithTrailingDelimiter("a/"), "a/");
  EXPECT_EQ(WithTrailingDelimiter(""), "");
  EXPECT_EQ(JoinPath("books", "a.fb2"), "books/a.fb2");
  EXPECT_EQ(JoinPath("books/", "a.fb2"), "books/a.fb2");
  EXPECT_EQ(JoinPath("", "a.fb2"), "a.fb2");
}

// The variables read, in their order, and what is taken when the folder
// they name is none: the run's folder is tried there all the same, so that
// its failure names the path the user set.
TEST(Path, TheTemporaryFolderIsTheFirstVariableSetWhenItIsAFolder) {
  test::TempFolder root;
  test::MakeFolders(root / "tmpdir");
  test::MakeFolders(root / "tmp");
  test::WriteFile(root / "file", "not a folder");
  const char* const names[] = {"TMPDIR", "TMP", "TEMP", "TEMPDIR"};
  std::optional<std::string> saved[4];
  for (int i = 0; i < 4; ++i) {
    if (const char* value = std::getenv(names[i])) saved[i] = value;
  }
  struct Case {
    const char* What;
    std::optional<std::string> Tmpdir, Tmp;
    std::string Expected;
  } cases[] = {
      {"TMPDIR, a folder", root / "tmpdir", root / "tmp", root / "tmpdir"},
      {"TMP when TMPDIR is not set", std::nullopt, root / "tmp", root / "tmp"},
      {"none set", std::nullopt, std::nullopt, "/tmp"},
      {"TMPDIR a file: still TMPDIR", root / "file", root / "tmp", root / "file"},
      {"TMPDIR missing: still TMPDIR", root / "missing", std::nullopt, root / "missing"},
      {"TMPDIR empty: /tmp, not TMP", std::string(), root / "tmp", "/tmp"},
      {"TMP a file and no TMPDIR: /tmp", std::nullopt, root / "file", "/tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    for (const char* name : names) ::unsetenv(name);
    if (c.Tmpdir) ::setenv("TMPDIR", c.Tmpdir->c_str(), 1);
    if (c.Tmp) ::setenv("TMP", c.Tmp->c_str(), 1);
    EXPECT_EQ(TemporaryFolder(), c.Expected);
  }
  for (int i = 0; i < 4; ++i) {
    if (saved[i]) {
      ::setenv(names[i], saved[i]->c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
}

}  // namespace
}  // namespace inkweave::sys
