// The exit status of the built binary: 0 when every input was handled, a run
// with nothing to do included; 1 when anything failed. The console texts
// stay as they are, the key wait included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/expected_texts.h"
#include "support/test_support.h"

namespace inkweave {
namespace {

using test::kExpectedBanner;
using test::kExpectedKeyWait;
using test::kExpectedUsage;
using test::ListTree;
using test::ReadFile;
using test::RunInkweave;
using test::SourcePath;
using test::TempFolder;
using test::WriteFile;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ExitStatus, TellsWhetherAnythingFailed) {
  const std::string good = ReadFile(SourcePath("examples/sample.fb2"));
  const struct {
    const char* What;
    std::vector<std::string> Args;  // run in the books folder
    int ExitCode;
    bool KeyWait;
  } cases[] = {
      {"a good book", {"good.fb2"}, 0, false},
      {"a broken book", {"broken.fb2"}, 1, true},
      {"a broken archive", {"broken.zip"}, 1, true},
      {"a missing /O folder", {"/Omissing", "good.fb2"}, 1, true},
      {"an input naming nothing", {"missing.fb2"}, 1, true},
      {"an input naming nothing beside a good book", {"good.fb2", "missing.fb2"}, 1, false},
      {"good and broken books", {"good.fb2", "broken.fb2", "second.fb2"}, 1, true},
      {"no arguments", {}, 0, true},
      {"only switches", {"/2", "/E"}, 0, true},
      {"a folder without books", {"empty"}, 0, true},
      {"--help among other arguments is an input naming nothing", {"--help", "good.fb2"}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TempFolder books;
    TempFolder tmp;
    WriteFile(books / "good.fb2", good);
    WriteFile(books / "second.fb2", good);
    WriteFile(books / "broken.fb2", good.substr(0, good.size() / 2));
    WriteFile(books / "broken.zip", "PK\x03\x04 this is no archive");
    test::MakeFolders(books / "empty");
    test::RunOptions options;
    options.WorkingDir = books.Path();
    options.Env["TMPDIR"] = tmp.Path();
    const test::RunResult result = RunInkweave(c.Args, options);
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Out << result.Err;
    EXPECT_EQ(result.Out.rfind(kExpectedBanner, 0), 0u) << result.Out;
    EXPECT_EQ(EndsWith(result.Out, kExpectedKeyWait), c.KeyWait) << result.Out;
    EXPECT_EQ(ListTree(tmp.Path()), std::vector<std::string>{}) << "no work folder left";
  }
}

// A lone --help prints the usage and a lone --version the banner, on
// standard output, and both end at once with 0: no key wait, no work folder.
TEST(ExitStatus, HelpAndVersionAnswerAndEnd) {
  const struct {
    const char* Arg;
    std::string Out;
  } cases[] = {
      {"--help", kExpectedBanner + kExpectedUsage},
      {"--version", kExpectedBanner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arg);
    TempFolder tmp;
    TempFolder here;
    test::RunOptions options;
    options.WorkingDir = here.Path();
    options.Env["TMPDIR"] = tmp.Path();
    const test::RunResult result = RunInkweave({c.Arg}, options);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Out, c.Out);
    EXPECT_EQ(result.Err, "");
    EXPECT_EQ(ListTree(tmp.Path()), std::vector<std::string>{});
    EXPECT_EQ(ListTree(here.Path()), std::vector<std::string>{});
  }
}

// A folder named --help, or a file named --version, is an input like any
// other, as /opt/books is no /O switch: the folder's book is done, and the
// file, being no book, leaves the run nothing to do.
TEST(ExitStatus, AFileOrFolderOfThatNameIsAnInput) {
  TempFolder books;
  TempFolder tmp;
  WriteFile(books / "--help/a.fb2", ReadFile(SourcePath("examples/sample.fb2")));
  WriteFile(books / "--version", "x");
  test::RunOptions options;
  options.WorkingDir = books.Path();
  options.Env["TMPDIR"] = tmp.Path();
  const test::RunResult help = RunInkweave({"--help"}, options);
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_EQ(help.Out, kExpectedBanner);
  const test::RunResult version = RunInkweave({"--version"}, options);
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Out, kExpectedBanner + kExpectedUsage + kExpectedKeyWait);
  EXPECT_EQ(ListTree(books.Path()),
            (std::vector<std::string>{"--help/", "--help/a.UnNotes.fb2", "--help/a.fb2", "--version"}));
}

}  // namespace
}  // namespace inkweave
