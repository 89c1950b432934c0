// Helpers for the test suites: temporary folders that clean up after
// themselves, whole-file reads and writes, and a runner for the built binary.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace inkweave::test {

// A fresh private folder under the system's temporary folder, removed with
// everything in it when the object goes. Path() ends with "/".
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + relative.
  std::string operator/(const std::string& relative) const { return path_ + relative; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
// Creates the missing parent folders too.
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
void MakeFolders(const std::string& path);
// Every file and folder below root, relative to it, sorted; folders end with "/".
std::vector<std::string> ListTree(const std::string& root);

// The repository's own files (examples/, tests/data/).
std::string SourcePath(const std::string& relative);
// A book of the shared corpus beside the repository, or nullopt when the
// corpus is not there (the caller then skips).
std::optional<std::string> CorpusPath(const std::string& name);
// Every file name in the shared corpus (empty when it is absent).
std::vector<std::string> CorpusFiles();
// The FB2 schema folder beside the repository, or nullopt.
std::optional<std::string> SchemaPath(const std::string& name);

struct RunResult {
  int exitCode = -1;      // the exit code, or -signal when killed by a signal
  std::string out;        // standard output
  std::string err;        // standard error
  bool timedOut = false;  // killed after the time limit
};

struct RunOptions {
  std::string workingDir;                      // empty: the test's own
  std::map<std::string, std::string> env;      // added to the environment
  std::chrono::seconds timeout{120};
};

// Runs the built inkweave binary with the arguments, standard input from
// /dev/null (no terminal), and collects what it prints.
RunResult RunInkweave(const std::vector<std::string>& args, const RunOptions& options = {});
// Runs any program the same way; args[0] is the program, looked up on PATH.
RunResult RunProgram(const std::vector<std::string>& args, const RunOptions& options = {});

// Splits printed output into lines (without their "\n").
std::vector<std::string> Lines(const std::string& text);

}  // namespace inkweave::test
