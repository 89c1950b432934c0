/*
 * Checks that NextWorkFolder hands out numbered names under TempDir without creating them,
 * counting up in TempSerial, and that RemoveWorkFolder deletes a folder with its content.
 */
#include "input/work_folder.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace inkweave {
namespace {

TEST(WorkFolder, NumbersRunOnAndTheFolderGoesWithItsContent) {
  test::TempFolder dir;
  Console console = Console::Capturing();
  RunState run(console);
  run.TempDir = dir.Path();
  std::string first = NextWorkFolder(run);
  EXPECT_EQ(first, dir / "Tmp1/");
  EXPECT_FALSE(test::Exists(first)) << "naming creates nothing";
  EXPECT_EQ(NextWorkFolder(run), dir / "Tmp2/");
  EXPECT_EQ(run.TempSerial, 2);

  // WriteFile makes the missing folders on the way, so Tmp1 first exists here.
  test::WriteFile(first + "inner/book.fb2", "x");
  test::WriteFile(first + "book.fb2", "x");
  RemoveWorkFolder(first);
  EXPECT_FALSE(test::Exists(first));
  RemoveWorkFolder(dir / "Tmp9/");  // nothing there: nothing happens
  EXPECT_TRUE(test::Exists(dir.Path()));
}

}  // namespace
}  // namespace inkweave
