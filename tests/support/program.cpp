/*
 * Turns the wrapper command in the environment into what a run needs: the command line, extra
 * environment variables, a longer time limit and a check of the result. The variable is read
 * afresh on each call and nothing about it is kept, so the functions agree with one another only
 * while it stays unchanged during a run. The binary's path is fixed when the tests are built.
 */
#include "support/program.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "support/test_support.h"

namespace inkweave::test {

namespace {

// Words are split at whitespace alone and quotes have no meaning, so no word can contain a space.
// An unset variable and a blank one both give an empty list, which RunsUnderWrapper takes as no
// wrapper.
std::vector<std::string> WrapperWords() {
  std::vector<std::string> words;
  const char* wrapper = std::getenv("INKWEAVE_TEST_WRAPPER");
  std::istringstream in(wrapper != nullptr ? wrapper : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The exit code by which the wrapper reports errors it found, or -1.
int WrapperErrorExitCode() {
  const std::string option = "--error-exitcode=";
  for (const std::string& word : WrapperWords()) {
    // rfind from position 0 can match only at the start, so this is a prefix test:
    // "--error-exitcode=99" gives 99.
    if (word.rfind(option, 0) == 0) return std::atoi(word.c_str() + option.size());
  }
  return -1;
}

// Valgrind prefixes each line of a report with "==<pid>==".
bool HoldsValgrindReport(const std::string& err) {
  for (const std::string& line : Lines(err)) {
    // The length is tested before line[2] is read. In "==123== text" the digit is at index 2 and
    // the closing "== " is sought from there, so a line of plain equals signs doesn't count.
    if (line.size() > 4 && line.rfind("==", 0) == 0 && std::isdigit(static_cast<unsigned char>(line[2])) &&
        line.find("== ", 2) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

const std::string& ProgramPath() {
  static const std::string path = INKWEAVE_BINARY;
  return path;
}

bool ProgramIsPosix() {
  const std::string windowsEnding = ".exe";
  const std::string& path = ProgramPath();
  // The length comes first because the unsigned subtraction below would wrap for a path shorter
  // than the ending.
  return path.size() < windowsEnding.size() ||
         path.compare(path.size() - windowsEnding.size(), windowsEnding.size(), windowsEnding) != 0;
}

bool RunsUnderWrapper() { return !WrapperWords().empty(); }

std::vector<std::string> ProgramCommandLine(const std::vector<std::string>& args) {
  std::vector<std::string> line = WrapperWords();
  line.push_back(ProgramPath());
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

std::map<std::string, std::string> WrapperEnvironment(RunEnding ending) {
  if (!RunsUnderWrapper()) return {};
  const char* given = std::getenv("VALGRIND_OPTS");
  std::string options = std::string(given != nullptr ? given : "") + " --vgdb=no";
  if (ending == RunEnding::MayBeStopped) options += " --show-leak-kinds=definite";
  return {{"VALGRIND_OPTS", options}};
}

std::chrono::seconds Stretched(std::chrono::seconds limit) {
  return RunsUnderWrapper() ? limit * kWrapperSlowdown : limit;
}

void ExpectNoWrapperReport(int exitCode, const std::string& err) {
  if (!RunsUnderWrapper()) return;
  const int errorExitCode = WrapperErrorExitCode();
  // Without the test for -1, a wrapper given no such option would seem to report errors whenever a
  // run was killed by signal 1, whose ExitCode is also -1.
  if ((errorExitCode >= 0 && exitCode == errorExitCode) || HoldsValgrindReport(err)) {
    ADD_FAILURE() << "the wrapper reported errors (exit code " << exitCode << "):\n" << err;
  }
}

}  // namespace inkweave::test
