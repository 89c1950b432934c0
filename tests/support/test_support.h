// Helpers for the test suites: temporary folders that clean up after
// themselves, whole-file reads and writes, and a runner for the built binary.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/program.h"

namespace inkweave::test {

// The first line of every run, with the version the build gives.
inline const std::string kBanner = "Inkweave (версия " INKWEAVE_VERSION ")";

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

// Every file and folder below root except the folder skip (relative, ending
// with "/"), by relative path (folders end with "/"): kind, permission bits,
// owner, modification time, and a hash of the content or the link target.
// Nothing is opened but regular files, and links are not followed.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot SnapshotTree(const std::string& root, const std::string& skip = "");

// Fails the test unless after differs from before only by the paths in
// created (new, not there before) and replaced (there before, and may have
// changed); every other file and folder must be as it was.
void ExpectOnlyChanged(const TreeSnapshot& before, const TreeSnapshot& after, const std::vector<std::string>& created,
                       const std::vector<std::string>& replaced = {});

// The repository's own files (examples/, tests/data/).
std::string SourcePath(const std::string& relative);
// A book of the shared corpus beside the repository, or nullopt when the
// corpus is not there (the caller then skips; on CI, with CI=true, a missing
// shared folder fails the test as well).
std::optional<std::string> CorpusPath(const std::string& name);
// Every file name in the shared corpus (empty when it is absent, and on CI
// a failure).
std::vector<std::string> CorpusFiles();
// The FB2 schema folder beside the repository, or nullopt.
std::optional<std::string> SchemaPath(const std::string& name);

struct RunResult {
  int ExitCode = -1;      // the exit code, or -signal when killed by a signal
  std::string Out;        // standard output
  std::string Err;        // standard error
  bool TimedOut = false;  // killed after the time limit
  long PeakRssKiB = 0;    // the child's peak resident memory, in KiB
};

struct RunOptions {
  std::string WorkingDir;                  // empty: the test's own
  std::map<std::string, std::string> Env;  // added to the environment
  std::chrono::seconds Timeout{120};
  // When set, the child's address space is limited to this many bytes
  // (RLIMIT_AS), so that an allocation beyond it fails instead of the
  // machine running out of memory.
  std::optional<std::uint64_t> AddressSpaceLimit;
  // When set, the child may hold at most this many files open at once
  // (RLIMIT_NOFILE, as `ulimit -n` sets it).
  std::optional<std::uint64_t> OpenFileLimit;
};

// Runs the built inkweave binary with the arguments, standard input from
// the null device (no terminal), and collects what it prints. Under a
// wrapper (program.h) the address-space limit is dropped, as the wrapper
// needs its own.
RunResult RunInkweave(const std::vector<std::string>& args, const RunOptions& options = {});
// Runs any program the same way, without a wrapper, in a process group of
// its own; args[0] is the program, looked up on PATH.
RunResult RunProgram(const std::vector<std::string>& args, const RunOptions& options = {});

// This build runs with AddressSanitizer, which reserves large address
// ranges and must come first among the libraries a process loads.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Samples, on a thread of its own from its making until Peak, how many bytes
// the files below a folder hold together, every few milliseconds. A peak
// that lasts less than that can be missed; none is ever made up.
class FolderSizeSampler {
 public:
  explicit FolderSizeSampler(std::string folder);
  ~FolderSizeSampler();
  FolderSizeSampler(const FolderSizeSampler&) = delete;
  FolderSizeSampler& operator=(const FolderSizeSampler&) = delete;

  // Stops the sampling: the most the files held at once, as far as seen.
  std::uint64_t Peak();

 private:
  std::string folder_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> peak_{0};
  std::thread thread_;
};

// text, times times over.
std::string Repeat(const std::string& text, int times);

// Splits printed output into lines (without their "\n").
std::vector<std::string> Lines(const std::string& text);

}  // namespace inkweave::test
