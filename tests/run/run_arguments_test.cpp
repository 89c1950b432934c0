/*
 * Feeds argument lists to ParseArguments and compares the options, the exit status and the console
 * text with a table of expected results. A second test covers WhatIsAsked, which tells a request
 * for help or the version from a run. Both work inside a temporary folder made the current one,
 * because relative names among the arguments are looked up on disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run/arguments.h"
#include "support/test_support.h"

// The table rows below name only the fields that differ from a fresh run.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace inkweave {
namespace {

// The defaults are those of a run without arguments, so an empty row expects exactly that.
// Designated initializers must follow the order of the fields here.
struct Expected {
  std::vector<std::string> Inputs;
  std::string OutputDir;
  int NoteMode = 1;
  int ExitStatus = kStatusOk;
  std::string Flags;  // the switches set, as letters: F R Z D E
  std::string Console;
};

// The letters come in a fixed order whatever the order of the arguments, so a row has to spell
// them as F, R, Z, D, E: "/E" before "/D" still gives "DE".
std::string Flags(const Options& run) {
  std::string flags;
  if (run.NameByMeta) flags += 'F';
  if (run.Recurse) flags += 'R';
  if (run.ZipOutput) flags += 'Z';
  if (run.RestoreOnly) flags += 'D';
  if (run.ItalicNotes) flags += 'E';
  return flags;
}

class ParseArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeFolders(dir_ / "out1");
    test::MakeFolders(dir_ / "out2");
    test::WriteFile(dir_ / "file.fb2", "x");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // Kept before the change of folder, for TearDown to return to.
    oldCwd_ = cwd;
    ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);  // relative folders are looked up here
  }
  // Runs before the members are destroyed, so the process has left the temporary folder by the
  // time that folder is removed.
  void TearDown() override { ASSERT_EQ(::chdir(oldCwd_.c_str()), 0); }

  test::TempFolder dir_;
  std::string oldCwd_;
};

TEST_F(ParseArgumentsTest, Table) {
  // The path ends with a delimiter, so names are added to it directly.
  const std::string d = dir_.Path();
  // The message up to its opening quote. Each row adds the folder as it was given, which is empty
  // for a lone /O, and the rest.
  const std::string notFound = "Путь к выходным файлам \"";
  const struct {
    const char* What;
    std::vector<std::string> Args;
    Expected Want;
  } cases[] = {
      {"nothing", {}, {}},
      {"only switches", {"/F", "/R", "/Z", "/D", "/E"}, {.Flags = "FRZDE"}},
      {"lower case", {"/f", "/r", "/z", "/d", "/e", "/o" + d + "out1"}, {.OutputDir = d + "out1/", .Flags = "FRZDE"}},
      {"inputs in order, duplicates kept", {"b.fb2", "a", "b.fb2"}, {.Inputs = {"b.fb2", "a", "b.fb2"}}},
      {"/O alone stops the parsing",
       {"a", "/O", "b", "/F"},
       {.Inputs = {"a"}, .ExitStatus = kStatusNoOutputDir, .Console = notFound + "\" не найден!\n"}},
      {"missing /O folder after inputs",
       {"x.fb2", "/R", "y", "/O" + d + "missing", "/F", "z"},
       {.Inputs = {"x.fb2", "y"},
        .ExitStatus = kStatusNoOutputDir,
        .Flags = "R",
        .Console = notFound + d + "missing\" не найден!\n"}},
      {"a file is no /O folder",
       {"/O" + d + "file.fb2"},
       {.ExitStatus = kStatusNoOutputDir, .Console = notFound + d + "file.fb2\" не найден!\n"}},
      {"two valid /O: the later wins", {"/O" + d + "out1", "/o" + d + "out2/"}, {.OutputDir = d + "out2/"}},
      {"a valid /O then a missing one",
       {"/O" + d + "out1", "/Onope"},
       {.OutputDir = d + "out1/", .ExitStatus = kStatusNoOutputDir, .Console = notFound + "nope\" не найден!\n"}},
      {"a relative /O folder stays relative", {"/Oout1"}, {.OutputDir = "out1/"}},
      {"/3 then /1", {"/3", "/1"}, {.NoteMode = 1}},
      {"/2", {"/2"}, {.NoteMode = 2}},
      {"unknown switches are inputs",
       {"/4", "/X", "/0", "/12", "/", "/FF", "-F"},
       {.Inputs = {"/4", "/X", "/0", "/12", "/", "/FF", "-F"}}},
      {"wildcards are inputs", {"*.fb2", "books/?"}, {.Inputs = {"*.fb2", "books/?"}}},
      {"an existing path that starts with /o is an input", {"/opt", "/opt/"}, {.Inputs = {"/opt", "/opt/"}}},
      {"/O followed by an absolute folder", {"/O/opt"}, {.OutputDir = "/opt/"}},
  };
  for (const auto& c : cases) {
    bool needsOpt = false;
    // Rows that name /opt count on a real folder outside the temporary one.
    for (const auto& arg : c.Args) needsOpt = needsOpt || arg.find("/opt") != std::string::npos;
    if (needsOpt && !test::Exists("/opt")) continue;  // the system has no /opt to name
    Console console = Console::Capturing();
    // Fresh objects for each row, so that no switch or status carries over to the next.
    Options run;
    Report report;
    const bool parsed = ParseArguments(c.Args, run, console, report);
    SCOPED_TRACE(c.What);
    // The result and the status must agree: false goes with a status other than kStatusOk.
    EXPECT_EQ(parsed, c.Want.ExitStatus == kStatusOk);
    // Checked after a failed parse too, since what was read before the bad /O stays. In the row
    // with the missing folder, "x.fb2", "y" and R are kept, while "/F" and "z" after it are never
    // read.
    EXPECT_EQ(run.InputList, c.Want.Inputs);
    EXPECT_EQ(run.OutputDir, c.Want.OutputDir);
    EXPECT_EQ(run.NoteMode, c.Want.NoteMode);
    EXPECT_EQ(report.ExitStatus, c.Want.ExitStatus);
    EXPECT_EQ(Flags(run), c.Want.Flags);
    EXPECT_EQ(console.Captured(), c.Want.Console);
  }
}

// Only a lone --help or --version asks for something other than a run, and
// not when a file or folder of that name is there.
TEST_F(ParseArgumentsTest, HelpAndVersionOnlyAlone) {
  EXPECT_EQ(WhatIsAsked({"--help"}), Asked::Usage);
  EXPECT_EQ(WhatIsAsked({"--version"}), Asked::Version);
  // Company of any kind, another case of letters, a short form or a trailing "=" all leave it a
  // run.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--help", "--version"}, {"--help", "/2"}, {"/2", "--version"}, {"--HELP"}, {"-h"}, {"--version="}}) {
    EXPECT_EQ(WhatIsAsked(args), Asked::Run) << testing::PrintToString(args);
  }
  // A file takes one name and a folder the other, both in the current folder, where the bare
  // arguments are looked up.
  test::WriteFile(dir_ / "--help", "x");
  test::MakeFolders(dir_ / "--version");
  EXPECT_EQ(WhatIsAsked({"--help"}), Asked::Run);
  EXPECT_EQ(WhatIsAsked({"--version"}), Asked::Run);
}

}  // namespace
}  // namespace inkweave
