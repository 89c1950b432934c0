// The Debian package of this build, made by CPack as scripts/package makes
// it, but from the binary already built: its name and fields, Depends worked
// out from the shared libraries, the files it holds, and the program in it
// at work on the sample book.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "support/installed_program.h"
#include "support/test_support.h"

namespace inkweave {
namespace {

using test::ListTree;
using test::OnPath;
using test::ReadFile;
using test::RunOptions;
using test::RunProgram;
using test::RunResult;
using test::SourcePath;
using test::TempFolder;

// Tools end their output with a newline, which would spoil a comparison or a file name built from
// it. Testing for empty first keeps back() off an empty string.
std::string WithoutLineBreak(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The package names in a Depends field, without their versions.
std::set<std::string> PackageNames(const std::string& depends) {
  // From "libc6 (>= 2.34), libxml2" the first entry is cut at its space to "libc6"; the second
  // starts with a blank, which is passed over, and gives "libxml2".
  std::set<std::string> names;
  std::size_t at = 0;
  while (at < depends.size()) {
    std::size_t end = depends.find(',', at);
    // The last entry has no comma after it and runs to the end of the field.
    if (end == std::string::npos) end = depends.size();
    const std::string entry = depends.substr(at, end - at);
    const std::size_t first = entry.find_first_not_of(' ');
    // An entry of blanks alone adds no name. With neither a blank nor a bracket after the name,
    // the rest of the entry is taken.
    if (first != std::string::npos) names.insert(entry.substr(first, entry.find_first_of(" (", first) - first));
    at = end + 1;
  }
  return names;
}

// For packages whose names may carry a library version, as libicu72 does. Searching back from
// position 0 matches at the start only.
bool HasNameStartingWith(const std::set<std::string>& names, const std::string& start) {
  for (const std::string& name : names) {
    if (name.rfind(start, 0) == 0) return true;
  }
  return false;
}

TEST(DebianPackage, HoldsTheProgramItsPagesAndItsDependencies) {
  // CPack needs dpkg-shlibdeps to work out Depends, so a system lacking either tool skips the test
  // instead of failing it.
  if (!OnPath("dpkg-deb") || !OnPath("dpkg-shlibdeps")) GTEST_SKIP() << "dpkg-dev is not installed";
  TempFolder scratch;
  RunOptions slow;
  slow.Timeout = std::chrono::seconds(300);
  const RunResult packed = RunProgram(
      {INKWEAVE_CPACK_COMMAND, "--config", INKWEAVE_BUILD_DIR "/CPackConfig.cmake", "-B", scratch / "out"}, slow);
  ASSERT_EQ(packed.ExitCode, 0) << packed.Out << packed.Err;

  const std::string architecture = WithoutLineBreak(RunProgram({"dpkg", "--print-architecture"}).Out);
  // The literals join at compile time, so INKWEAVE_VERSION has to be a string literal.
  const std::string package = scratch / ("out/inkweave_" INKWEAVE_VERSION "_" + architecture + ".deb");
  ASSERT_TRUE(test::Exists(package)) << "in the output folder:\n" << packed.Out;
  const auto field = [&package](const std::string& name) {
    return WithoutLineBreak(RunProgram({"dpkg-deb", "--field", package, name}).Out);
  };
  EXPECT_EQ(field("Package"), "inkweave");
  EXPECT_EQ(field("Version"), INKWEAVE_VERSION);
  EXPECT_EQ(field("Architecture"), architecture);
  const std::set<std::string> depends = PackageNames(field("Depends"));
  EXPECT_EQ(depends.count("libxml2"), 1u) << field("Depends");
  EXPECT_TRUE(HasNameStartingWith(depends, "libzip")) << field("Depends");
  EXPECT_TRUE(HasNameStartingWith(depends, "libicu")) << field("Depends");

  const std::string root = scratch / "root";
  // Unpacking with -x installs nothing, so the test needs no rights over the system.
  ASSERT_EQ(RunProgram({"dpkg-deb", "-x", package, root}).ExitCode, 0);
  EXPECT_EQ(ListTree(root), test::InstalledTree(".gz"));
  // The pages are compared unpacked, so the way gzip packed them does not matter.
  EXPECT_EQ(RunProgram({"gzip", "-dc", root + "/usr/share/man/man1/inkweave.1.gz"}).Out,
            ReadFile(SourcePath("man/inkweave.1")));
  EXPECT_EQ(RunProgram({"gzip", "-dc", root + "/usr/share/man/ru/man1/inkweave.1.gz"}).Out,
            ReadFile(SourcePath("man/ru/inkweave.1")));
  EXPECT_EQ(ReadFile(root + "/usr/share/doc/inkweave/copyright"), ReadFile(SourcePath("copyright")));

  test::ExpectEmbedsTheSampleBook(root + "/usr/bin/inkweave");
}

}  // namespace
}  // namespace inkweave
