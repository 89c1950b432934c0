#include "core/clear_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace inkweave {
namespace {

using test::ListTree;
using test::TempFolder;
using test::WriteFile;

TEST(ClearFolder, DeletesEverythingInsideButNotTheFolder) {
  TempFolder dir;
  std::string target = dir / "target/";
  WriteFile(target + "plain.fb2", "x");
  WriteFile(target + ".hidden", "x");
  WriteFile(target + "readonly.fb2", "x");
  ::chmod((target + "readonly.fb2").c_str(), 0444);
  WriteFile(target + "a/b/c/deep.txt", "x");
  WriteFile(target + "a/b/.hidden/x", "x");
  WriteFile(target + "locked/inner.txt", "x");
  ::chmod((target + "locked").c_str(), 0555);  // a read-only folder
  ASSERT_EQ(::mkfifo((target + "pipe").c_str(), 0600), 0);
  // Links go as links: what they lead to stays.
  WriteFile(dir / "outside/keep.txt", "x");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (target + "folder-link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "outside/keep.txt").c_str(), (target + "file-link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (target + "dangling").c_str()), 0);
  ::chmod((dir / "outside/keep.txt").c_str(), 0444);

  EXPECT_TRUE(ClearFolder(target));
  EXPECT_TRUE(test::Exists(target));
  EXPECT_EQ(ListTree(target), std::vector<std::string>{});
  EXPECT_EQ(ListTree(dir / "outside"), std::vector<std::string>{"keep.txt"});
  struct stat st;
  ASSERT_EQ(::stat((dir / "outside/keep.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u) << "the link's target must keep its permissions";
}

TEST(ClearFolder, AFolderThatDoesNotExistIsAlreadyClear) {
  TempFolder dir;
  EXPECT_TRUE(ClearFolder(dir / "missing/"));
  EXPECT_FALSE(test::Exists(dir / "missing"));
}

// Root deletes whatever permissions say, so the file that cannot be deleted
// is made by the deletion function.
bool RefuseHeld(const std::string& path) {
  if (path.size() >= 5 && path.compare(path.size() - 5, 5, "/held") == 0) return false;
  return ::unlink(path.c_str()) == 0;
}

TEST(ClearFolder, StopsAtTheFirstThingItCannotDelete) {
  TempFolder dir;
  std::string target = dir / "target/";
  WriteFile(target + "0.txt", "x");
  WriteFile(target + "a/0.txt", "x");
  WriteFile(target + "a/held", "x");
  WriteFile(target + "a/z.txt", "x");
  WriteFile(target + "b.txt", "x");
  WriteFile(target + "c/d.txt", "x");

  EXPECT_FALSE(ClearFolder(target, &RefuseHeld));
  // What came before the held file is gone; the held file, its folder and
  // everything met after it stay.
  EXPECT_EQ(ListTree(target), (std::vector<std::string>{"a/", "a/held", "a/z.txt", "b.txt", "c/", "c/d.txt"}));
}

}  // namespace
}  // namespace inkweave
