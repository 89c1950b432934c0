// What `cmake --install` puts under a prefix, the manual pages read back with
// man and groff, and a configuration of the program alone, without GoogleTest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/installed_program.h"
#include "support/test_support.h"

namespace inkweave {
namespace {

using test::ListTree;
using test::OnPath;
using test::ReadFile;
using test::RunProgram;
using test::RunResult;
using test::SourcePath;
using test::TempFolder;

const std::vector<std::string> kPages = {"man/inkweave.1", "man/ru/inkweave.1"};
// What each page must name: every switch, the environment variables the
// program reads, the key prompt, and the exit statuses.
const std::vector<std::string> kNamed = {
    "/1",
    "/2",
    "/3",
    "/E",
    "/D",
    "/R",
    "/F",
    "/Z",
    "/O",
    "TMPDIR",
    "LC_ALL",
    "LC_CTYPE",
    "LANG",
    "INKWEAVE_JOBS",
    "Нажмите любую клавишу",
    "--help",
    "--version",
    "130, 143",
};

TEST(Install, PutsTheProgramAndBothPagesUnderThePrefix) {
  TempFolder stage;
  test::RunOptions options;
  options.Env["DESTDIR"] = stage.Path();
  RunResult install =
      RunProgram({INKWEAVE_CMAKE_COMMAND, "--install", INKWEAVE_BUILD_DIR, "--prefix", "/usr"}, options);
  ASSERT_EQ(install.ExitCode, 0) << install.Out << install.Err;

  EXPECT_EQ(ListTree(stage.Path()), test::InstalledTree(""));
  EXPECT_EQ(ReadFile(stage / "usr/share/man/man1/inkweave.1"), ReadFile(SourcePath("man/inkweave.1")));
  EXPECT_EQ(ReadFile(stage / "usr/share/man/ru/man1/inkweave.1"), ReadFile(SourcePath("man/ru/inkweave.1")));
  EXPECT_EQ(ReadFile(stage / "usr/share/doc/inkweave/copyright"), ReadFile(SourcePath("copyright")));

  test::ExpectEmbedsTheSampleBook(stage / "usr/bin/inkweave");
}

// Both pages as man shows them (warnings on, 80 columns) and as groff checks
// them with every warning: nothing on standard error, and the rendered text
// names every switch, the environment variables and the key prompt.
TEST(Install, ManualPagesRenderWithoutWarnings) {
  if (!OnPath("man") || !OnPath("groff")) GTEST_SKIP() << "man or groff is not installed";
  test::RunOptions options;
  // Cyrillic needs a UTF-8 locale; C.UTF-8 is built into the C library.
  options.Env["LC_ALL"] = "C.UTF-8";
  options.Env["MANWIDTH"] = "80";
  // man confines its filters with seccomp, which some containers refuse.
  options.Env["MAN_DISABLE_SECCOMP"] = "1";
  for (const std::string& page : kPages) {
    SCOPED_TRACE(page);
    RunResult man = RunProgram({"man", "--warnings", "-l", SourcePath(page)}, options);
    EXPECT_EQ(man.ExitCode, 0);
    EXPECT_EQ(man.Err, "");
    for (const std::string& text : kNamed) EXPECT_NE(man.Out.find(text), std::string::npos) << text;

    RunResult groff = RunProgram({"groff", "-k", "-man", "-Tutf8", "-ww", "-z", SourcePath(page)}, options);
    EXPECT_EQ(groff.ExitCode, 0);
    EXPECT_EQ(groff.Err, "");
  }
}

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
  EXPECT_EQ(alone.ExitCode, 0) << alone.Out << alone.Err;

  test::WriteFile(folder / "parent/CMakeLists.txt",
                  "cmake_minimum_required(VERSION 3.25)\n"
                  "project(parent LANGUAGES C CXX)\n"
                  "enable_testing()\n"
                  "add_subdirectory(\"" INKWEAVE_SOURCE_DIR "\" inkweave)\n");
  RunResult inside =
      RunProgram({cmake, "-S", folder / "parent", "-B", folder / "inside", "-DBUILD_TESTING=ON", noGoogleTest});
  ASSERT_EQ(inside.ExitCode, 0) << inside.Out << inside.Err;
  test::RunOptions inBuild;
  inBuild.WorkingDir = folder / "inside";
  RunResult tests = RunProgram({INKWEAVE_CTEST_COMMAND, "-N"}, inBuild);
  EXPECT_NE(tests.Out.find("Total Tests: 0"), std::string::npos) << tests.Out;
}

}  // namespace
}  // namespace inkweave
