// The built binary without a terminal: what it prints and what it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/expected_texts.h"
#include "support/test_support.h"

namespace inkweave {
namespace {

using test::ListTree;
using test::RunInkweave;
using test::TempFolder;

using test::kExpectedBanner;
using test::kExpectedKeyWait;
using test::kExpectedUsage;

TEST(RunBinary, NoArgumentsWithoutATerminal) {
  TempFolder tmp;
  test::RunOptions options;
  options.Env["TMPDIR"] = tmp.Path();
  test::RunResult result = RunInkweave({}, options);
  // Fatal on purpose: the exit code and output checked below mean little for a run that hit its
  // time limit.
  ASSERT_FALSE(result.TimedOut) << "the key wait must not block without a terminal";
  EXPECT_EQ(result.ExitCode, 0);
  // One comparison of the whole output, so the order banner, usage, key wait is checked along with
  // the absence of any other text.
  EXPECT_EQ(result.Out, std::string(kExpectedBanner) + kExpectedUsage + kExpectedKeyWait);
  EXPECT_EQ(result.Err, "");
  EXPECT_EQ(ListTree(tmp.Path()), std::vector<std::string>{}) << "no work folder may be left behind";
}

TEST(RunBinary, MissingOutputFolderProcessesNothing) {
  TempFolder tmp;
  TempFolder books;
  test::WriteFile(books / "a.fb2", test::ReadFile(test::SourcePath("examples/sample.fb2")));
  test::RunOptions options;
  options.Env["TMPDIR"] = tmp.Path();
  // The slash operator binds tighter than plus, so /O is put before the finished path. a.fb2 is
  // reachable twice, through its folder and by name, and still nothing may be written.
  test::RunResult result = RunInkweave({books.Path(), "/O" + books / "missing", books / "a.fb2"}, options);
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Out, std::string(kExpectedBanner) + "Путь к выходным файлам \"" + books / "missing" +
                            "\" не найден!\n" + kExpectedKeyWait);
  // The listing rules out both an output beside the source and a missing folder created on demand.
  EXPECT_EQ(ListTree(books.Path()), std::vector<std::string>{"a.fb2"});
  EXPECT_EQ(ListTree(tmp.Path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace inkweave
