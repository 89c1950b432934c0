// What an install of Inkweave holds under its prefix, and the installed
// program at work: shared by the test of `cmake --install` and the test of
// the Debian package.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "run/expected_texts.h"
#include "support/test_support.h"

namespace inkweave::test {

inline bool OnPath(const std::string& program) {
  return RunProgram({"sh", "-c", "command -v " + program}).ExitCode == 0;
}

// Every file and folder below the root of an install with the prefix /usr,
// the manual pages' names ending in pageEnding ("" as `cmake --install`
// puts them, ".gz" as the package holds them).
inline std::vector<std::string> InstalledTree(const std::string& pageEnding) {
  return {
      "usr/",
      "usr/bin/",
      "usr/bin/inkweave",
      "usr/share/",
      "usr/share/doc/",
      "usr/share/doc/inkweave/",
      "usr/share/doc/inkweave/copyright",
      "usr/share/man/",
      "usr/share/man/man1/",
      "usr/share/man/man1/inkweave.1" + pageEnding,
      "usr/share/man/ru/",
      "usr/share/man/ru/man1/",
      "usr/share/man/ru/man1/inkweave.1" + pageEnding,
  };
}

// The installed program is the whole program: run with a private TMPDIR on
// a copy of the sample book, it embeds its notes, prints the banner alone
// and leaves no work folder.
inline void ExpectEmbedsTheSampleBook(const std::string& program) {
  struct stat facts {};
  ASSERT_EQ(::stat(program.c_str(), &facts), 0) << program;
  EXPECT_NE(facts.st_mode & S_IXUSR, 0u);
  TempFolder books;
  TempFolder work;
  WriteFile(books / "sample.fb2", ReadFile(SourcePath("examples/sample.fb2")));
  RunOptions run;
  run.Env["TMPDIR"] = work.Path();
  const RunResult result = RunProgram({program, books / "sample.fb2"}, run);
  EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
  EXPECT_EQ(result.Out, kExpectedBanner);
  EXPECT_EQ(ListTree(books.Path()), (std::vector<std::string>{"sample.UnNotes.fb2", "sample.fb2"}));
  EXPECT_EQ(ListTree(work.Path()), std::vector<std::string>{});
}

}  // namespace inkweave::test
