// What a run has done: the books done, the status its end reports, and the
// process exit code that follows from them. Only the step that commits
// results in walk order writes it.
#pragma once

namespace inkweave {

// ExitStatus values. Every failure overwrites the status, so after several
// failures it holds the code of the last one.
enum : int {
  kStatusOk = 0,
  kStatusUsageShown = 1,
  kStatusNoOutputDir = 2,
  kStatusUnzipFailed = 4,
  kStatusZipFailed = 5,
  kStatusBookFailed = 6,
};

// Process exit codes: success when every input was handled (a run with
// nothing to do, which shows the usage, included), failure when anything
// failed. A run the user stopped ends as a stopped process instead.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

struct Report {
  int BooksDone = 0;
  int ExitStatus = kStatusOk;
  // A failure that ExitStatus does not record, so that the console texts
  // and the key wait stay as they are: an input that names nothing, a work
  // folder that could not be made.
  bool OtherFailure = false;
};

// The exit code a run that the user did not stop ends with.
inline int ExitCode(const Report& report) {
  const bool failed = report.OtherFailure || (report.ExitStatus != kStatusOk && report.ExitStatus != kStatusUsageShown);
  return failed ? kExitFailure : kExitSuccess;
}

}  // namespace inkweave
