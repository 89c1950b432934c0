// A configuration of the program alone, without GoogleTest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace inkweave {
namespace {

using test::RunProgram;
using test::RunResult;
using test::TempFolder;

// The program configures without GoogleTest: on its own with BUILD_TESTING
// off, and inside another project that has testing on, which must not get
// Inkweave's tests.
TEST(StandaloneBuild, ConfiguresWithoutGoogleTest) {
  if (test::RunsUnderWrapper()) GTEST_SKIP() << "nothing of the program runs here";
  TempFolder folder;
  const std::string cmake = INKWEAVE_CMAKE_COMMAND;
  const std::string noGoogleTest = "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON";

  RunResult alone =
      RunProgram({cmake, "-S", INKWEAVE_SOURCE_DIR, "-B", folder / "alone", "-DBUILD_TESTING=OFF", noGoogleTest});
  EXPECT_EQ(alone.exitCode, 0) << alone.out << alone.err;

  test::WriteFile(folder / "parent/CMakeLists.txt",
                  "cmake_minimum_required(VERSION 3.25)\n"
                  "project(parent LANGUAGES C CXX)\n"
                  "enable_testing()\n"
                  "add_subdirectory(\"" INKWEAVE_SOURCE_DIR "\" inkweave)\n");
  RunResult inside =
      RunProgram({cmake, "-S", folder / "parent", "-B", folder / "inside", "-DBUILD_TESTING=ON", noGoogleTest});
  ASSERT_EQ(inside.exitCode, 0) << inside.out << inside.err;
  test::RunOptions inBuild;
  inBuild.workingDir = folder / "inside";
  RunResult tests = RunProgram({INKWEAVE_CTEST_COMMAND, "-N"}, inBuild);
  EXPECT_NE(tests.out.find("Total Tests: 0"), std::string::npos) << tests.out;
}

}  // namespace
}  // namespace inkweave
