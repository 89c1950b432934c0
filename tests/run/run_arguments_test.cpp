#include "run/arguments.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

// The table rows below name only the fields that differ from a fresh run.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace inkweave {
namespace {

struct Expected {
  std::vector<std::string> inputs;
  std::string outputDir;
  int noteMode = 1;
  int exitStatus = kStatusOk;
  std::string flags;  // the switches set, as letters: F R Z D E
  std::string console;
};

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
    test::MakeFolders(dir / "out1");
    test::MakeFolders(dir / "out2");
    test::WriteFile(dir / "file.fb2", "x");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    oldCwd = cwd;
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);  // relative folders are looked up here
  }
  void TearDown() override { ASSERT_EQ(::chdir(oldCwd.c_str()), 0); }

  test::TempFolder dir;
  std::string oldCwd;
};

TEST_F(ParseArgumentsTest, Table) {
  const std::string d = dir.Path();
  const std::string notFound = "Путь к выходным файлам \"";
  const struct {
    const char* what;
    std::vector<std::string> args;
    Expected expected;
  } cases[] = {
      {"nothing", {}, {}},
      {"only switches", {"/F", "/R", "/Z", "/D", "/E"}, {.flags = "FRZDE"}},
      {"lower case", {"/f", "/r", "/z", "/d", "/e", "/o" + d + "out1"}, {.outputDir = d + "out1/", .flags = "FRZDE"}},
      {"inputs in order, duplicates kept", {"b.fb2", "a", "b.fb2"}, {.inputs = {"b.fb2", "a", "b.fb2"}}},
      {"/O alone stops the parsing",
       {"a", "/O", "b", "/F"},
       {.inputs = {"a"}, .exitStatus = kStatusNoOutputDir, .console = notFound + "\" не найден!\n"}},
      {"missing /O folder after inputs",
       {"x.fb2", "/R", "y", "/O" + d + "missing", "/F", "z"},
       {.inputs = {"x.fb2", "y"},
        .exitStatus = kStatusNoOutputDir,
        .flags = "R",
        .console = notFound + d + "missing\" не найден!\n"}},
      {"a file is no /O folder",
       {"/O" + d + "file.fb2"},
       {.exitStatus = kStatusNoOutputDir, .console = notFound + d + "file.fb2\" не найден!\n"}},
      {"two valid /O: the later wins", {"/O" + d + "out1", "/o" + d + "out2/"}, {.outputDir = d + "out2/"}},
      {"a valid /O then a missing one",
       {"/O" + d + "out1", "/Onope"},
       {.outputDir = d + "out1/", .exitStatus = kStatusNoOutputDir, .console = notFound + "nope\" не найден!\n"}},
      {"a relative /O folder stays relative", {"/Oout1"}, {.outputDir = "out1/"}},
      {"/3 then /1", {"/3", "/1"}, {.noteMode = 1}},
      {"/2", {"/2"}, {.noteMode = 2}},
      {"unknown switches are inputs",
       {"/4", "/X", "/0", "/12", "/", "/FF", "-F"},
       {.inputs = {"/4", "/X", "/0", "/12", "/", "/FF", "-F"}}},
      {"wildcards are inputs", {"*.fb2", "books/?"}, {.inputs = {"*.fb2", "books/?"}}},
      {"an existing path that starts with /o is an input", {"/opt", "/opt/"}, {.inputs = {"/opt", "/opt/"}}},
      {"/O followed by an absolute folder", {"/O/opt"}, {.outputDir = "/opt/"}},
  };
  for (const auto& c : cases) {
    bool needsOpt = false;
    for (const auto& arg : c.args) needsOpt = needsOpt || arg.find("/opt") != std::string::npos;
    if (needsOpt && !test::Exists("/opt")) continue;  // the system has no /opt to name
    Console console = Console::Capturing();
    Options run;
    Report report;
    const bool parsed = ParseArguments(c.args, run, console, report);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parsed, c.expected.exitStatus == kStatusOk);
    EXPECT_EQ(run.InputList, c.expected.inputs);
    EXPECT_EQ(run.OutputDir, c.expected.outputDir);
    EXPECT_EQ(run.NoteMode, c.expected.noteMode);
    EXPECT_EQ(report.ExitStatus, c.expected.exitStatus);
    EXPECT_EQ(Flags(run), c.expected.flags);
    EXPECT_EQ(console.Captured(), c.expected.console);
  }
}

}  // namespace
}  // namespace inkweave
