// The program under test and how the harness starts it: its path, the
// command it may run under (INKWEAVE_TEST_WRAPPER), what that command asks of
// the harness, and whether the program runs on a POSIX system.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace inkweave::test {

// The built binary.
const std::string& ProgramPath();

// Whether the program under test runs on a POSIX system, where symbolic
// links, named pipes, permission bits, signals, terminal settings and
// LD_PRELOAD mean what the tests that use them expect. Not so for a Windows
// program (its name ends in ".exe"), which the harness, a POSIX program
// itself, starts through a launcher given as the wrapper.
bool ProgramIsPosix();

// Skips the current test, saying why, unless the program under test runs on
// a POSIX system; what names what the test needs of it ("named pipes").
#define INKWEAVE_REQUIRE_POSIX(what)      \
  if (::inkweave::test::ProgramIsPosix()) \
    ;                                     \
  else                                    \
    GTEST_SKIP() << "needs " << (what) << ", which only a POSIX system has"

// When the environment variable INKWEAVE_TEST_WRAPPER holds a command (for
// example "valgrind --error-exitcode=99 -q"), every start of the binary runs
// under it: its words come first on the command line, time limits and
// patience are stretched by kWrapperSlowdown, and a run whose exit code is
// the wrapper's --error-exitcode, or whose standard error holds a valgrind
// report, fails the current test.
bool RunsUnderWrapper();
inline constexpr int kWrapperSlowdown = 30;

// The command line that starts the binary with args: the wrapper's words
// first, if there is one, then the binary and args.
std::vector<std::string> ProgramCommandLine(const std::vector<std::string>& args);

// How a run under the wrapper may end: a run that a test may stop with a
// signal ends with its threads' blocks still held, which valgrind counts as
// possibly lost and, unless told to show only the definite leaks that it
// counts as errors, reports.
enum class RunEnding { Whole, MayBeStopped };

// What the wrapper needs in the run's environment besides what the run is
// given. Valgrind's gdbserver is turned off: it would keep named pipes in the
// run's TMPDIR, which the tests expect to hold the run's own files alone.
std::map<std::string, std::string> WrapperEnvironment(RunEnding ending);

// A time limit for a run of the binary, stretched under a wrapper.
std::chrono::seconds Stretched(std::chrono::seconds limit);

// Fails the current test when the wrapper found errors in a run: the run's
// exit code is the wrapper's --error-exitcode, or err holds a valgrind report.
void ExpectNoWrapperReport(int exitCode, const std::string& err);

}  // namespace inkweave::test
