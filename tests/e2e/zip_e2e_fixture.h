// Runs of the built binary for the zip tests: a private books folder and a
// private TMPDIR, which must hold no work folder of the run afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "zip_testkit.h"

namespace inkweave::test {

using Tree = std::vector<std::string>;

class ZipRunTest : public ::testing::Test {
 protected:
  ZipRunTest() {
    MakeFolders(books_);
    MakeFolders(tmp_.Path());
  }

  // exitCode: 0 for a run in which everything was handled, 1 for one that
  // met failures. options may add to the environment; TMPDIR is the fixture's.
  RunResult Run(const std::vector<std::string>& args, int exitCode = 0, RunOptions options = {}) {
    options.Env["TMPDIR"] = tmp_.Path();
    RunResult result = RunInkweave(args, options);
    EXPECT_EQ(result.ExitCode, exitCode);
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(ListTree(tmp_.Path()), Tree{}) << "no work folder left";
    return result;
  }

  // The lines of a run that met failures: the banner, the reports, and the
  // key wait, which finds no terminal and goes on.
  static void ExpectFailureLines(const RunResult& result, const Tree& reports) {
    Tree expected{kBanner};
    expected.insert(expected.end(), reports.begin(), reports.end());
    expected.push_back("");
    expected.push_back("Нажмите любую клавишу");
    Tree lines = Lines(result.Out);
    ASSERT_EQ(lines.size(), expected.size() + 1) << result.Out;
    EXPECT_EQ(lines.back().rfind("Exception: GetNumberOfConsoleInputEvents failed ", 0), 0u) << lines.back();
    lines.pop_back();
    EXPECT_EQ(lines, expected);
  }

  TempFolder root_;
  TempFolder tmp_;
  std::string books_ = root_ / "books/";
};

}  // namespace inkweave::test
