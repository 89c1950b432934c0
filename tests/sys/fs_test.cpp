#include "sys/fs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace inkweave::sys {
namespace {

using test::TempFolder;

// Folders are made a level at a time from the first, through links to
// folders as the system follows them; when one cannot be made, the failure
// says why, "File exists" for a file in the way as making a folder says it.
TEST(CreateFolders, MakesEveryMissingLevelOrSaysWhyNot) {
  TempFolder root;
  test::WriteFile(root / "file", "in the way");
  test::MakeFolders(root / "real");
  std::filesystem::create_directory_symlink(root / "real", root / "link");
  struct Case {
    const char* What;
    std::string Path;
    std::optional<ErrorKind> Failure;  // none: made
  } cases[] = {
      {"every level missing", root / "a/b/c/", {}},
      {"some levels there", root / "a/b/c/d/e", {}},
      {"doubled delimiters and dots", root / "x//./y/../z/", {}},
      {"through a link to a folder", root / "link/in/", {}},
      {"there already", root / "real", {}},
      {"a file in the way", root / "file/sub/", ErrorKind::Exists},
      {"a file at the end", root / "file", ErrorKind::Exists},
      {"a level over 255 bytes", root / (std::string(256, 'n') + "/x"), ErrorKind::NameTooLong},
      {"a path of PATH_MAX bytes", root / std::string(PATH_MAX, 'p'), ErrorKind::NameTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const Status made = CreateFolders(c.Path);
    EXPECT_EQ(made.Ok(), !c.Failure);
    if (made) {
      EXPECT_TRUE(FolderExists(c.Path));
    } else if (c.Failure) {
      EXPECT_EQ(made.Error().Kind(), *c.Failure) << made.Error().Message();
    }
  }
  EXPECT_TRUE(test::Exists(root / "real/in/")) << "made through the link";
  EXPECT_TRUE(test::Exists(root / "x/z/"));
  EXPECT_EQ(test::ReadFile(root / "file"), "in the way");

  // A relative path is made in the current folder.
  const std::string before = std::filesystem::current_path();
  std::filesystem::current_path(root.Path());
  EXPECT_TRUE(CreateFolders("rel/a/b").Ok());
  std::filesystem::current_path(before);
  EXPECT_TRUE(test::Exists(root / "rel/a/b/"));
}

// The deepest folders the system takes are made in time that grows with the
// path, not with its square.
TEST(CreateFolders, ADeepPathIsMadeInOnePass) {
  TempFolder root;
  std::string deep = root.Path();
  while (deep.size() + 2 < PATH_MAX) deep += "d/";
  const auto start = std::chrono::steady_clock::now();
  const Status made = CreateFolders(deep);
  EXPECT_TRUE(made.Ok()) << (made ? "" : made.Error().Message());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(FolderExists(deep));
  const Status past = CreateFolders(deep + "one/more/");
  ASSERT_FALSE(past.Ok()) << "past PATH_MAX";
  EXPECT_EQ(past.Error().Kind(), ErrorKind::NameTooLong);
  // Removed from the deepest up: removing the tree whole takes seconds.
  for (std::string level = deep; level.size() > root.Path().size(); level.resize(level.size() - 2)) {
    ::rmdir(level.c_str());
  }
}

TEST(PathTooLong, ALevelOver255BytesOrPathMaxInAll) {
  const std::string level255(NAME_MAX, 'n');
  EXPECT_FALSE(PathTooLong(""));
  EXPECT_FALSE(PathTooLong("/tmp/" + level255 + "/" + level255));
  EXPECT_TRUE(PathTooLong("/tmp/" + level255 + "n/x"));
  EXPECT_TRUE(PathTooLong(level255 + "n"));
  EXPECT_FALSE(PathTooLong(std::string(PATH_MAX - 1, '/')));
  EXPECT_TRUE(PathTooLong(std::string(PATH_MAX, '/')));
}

}  // namespace
}  // namespace inkweave::sys
