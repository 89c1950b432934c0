#include "sys/fs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace inkweave::sys {
namespace {

using test::TempFolder;

// Folders are made a level at a time from the first, through links to
// folders as the system follows them; when one cannot be made, errno says
// why, "File exists" for a file in the way as mkdir says it.
TEST(CreateFolders, MakesEveryMissingLevelOrSaysWhyNot) {
  TempFolder root;
  test::WriteFile(root / "file", "in the way");
  test::MakeFolders(root / "real");
  std::filesystem::create_directory_symlink(root / "real", root / "link");
  struct Case {
    const char* What;
    std::string Path;
    int Error;  // 0: made
  } cases[] = {
      {"every level missing", root / "a/b/c/", 0},
      {"some levels there", root / "a/b/c/d/e", 0},
      {"doubled delimiters and dots", root / "x//./y/../z/", 0},
      {"through a link to a folder", root / "link/in/", 0},
      {"there already", root / "real", 0},
      {"a file in the way", root / "file/sub/", EEXIST},
      {"a file at the end", root / "file", EEXIST},
      {"a level over 255 bytes", root / (std::string(256, 'n') + "/x"), ENAMETOOLONG},
      {"a path of PATH_MAX bytes", root / std::string(PATH_MAX, 'p'), ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    errno = 0;
    const bool made = CreateFolders(c.Path);
    EXPECT_EQ(made, c.Error == 0);
    if (made) {
      EXPECT_TRUE(FolderExists(c.Path));
    } else {
      EXPECT_EQ(errno, c.Error) << std::strerror(errno);
    }
  }
  EXPECT_TRUE(test::Exists(root / "real/in/")) << "made through the link";
  EXPECT_TRUE(test::Exists(root / "x/z/"));
  EXPECT_EQ(test::ReadFile(root / "file"), "in the way");

  // A relative path is made in the current folder.
  const std::string before = std::filesystem::current_path();
  std::filesystem::current_path(root.Path());
  EXPECT_TRUE(CreateFolders("rel/a/b"));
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
  EXPECT_TRUE(CreateFolders(deep)) << std::strerror(errno);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(FolderExists(deep));
  EXPECT_FALSE(CreateFolders(deep + "one/more/")) << "past PATH_MAX";
  EXPECT_EQ(errno, ENAMETOOLONG);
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
