#include <gtest/gtest.h>

#include <memory>

#include "core/work_folder.h"
#include "support/test_support.h"

namespace inkweave {
namespace {

TEST(WorkFolder, NumbersRunOnAndTheFolderGoesWithItsContent) {
  test::TempFolder dir;
  Workspace workspace(dir.Path());
  std::string first = workspace.NextWorkFolder();
  EXPECT_EQ(first, dir / "Tmp1/");
  EXPECT_FALSE(test::Exists(first)) << "naming creates nothing";
  EXPECT_EQ(workspace.NextWorkFolder(), dir / "Tmp2/");
  EXPECT_EQ(workspace.TempSerial(), 2);

  test::WriteFile(first + "inner/book.fb2", "x");
  test::WriteFile(first + "book.fb2", "x");
  RemoveWorkFolder(first);
  EXPECT_FALSE(test::Exists(first));
  RemoveWorkFolder(dir / "Tmp9/");  // nothing there: nothing happens
  EXPECT_TRUE(test::Exists(dir.Path()));

  // Shared by the walk and the books from it: gone when the last lets go.
  test::WriteFile(dir / "Tmp3/book.fb2", "x");
  auto scope = std::make_shared<WorkFolderScope>(dir / "Tmp3/");
  auto book = scope;
  scope.reset();
  EXPECT_TRUE(test::Exists(dir / "Tmp3/book.fb2"));
  book.reset();
  EXPECT_FALSE(test::Exists(dir / "Tmp3"));
}

}  // namespace
}  // namespace inkweave
