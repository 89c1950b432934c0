// What a run has done: the books done and the status its end reports. Only
// the step that commits results in walk order writes it.
#pragma once

namespace inkweave {

// ExitStatus values. Every failure overwrites the status, so after several
// failures it holds the code of the last one. The process exit code is always 0.
enum : int {
  kStatusOk = 0,
  kStatusUsageShown = 1,
  kStatusNoOutputDir = 2,
  kStatusUnzipFailed = 4,
  kStatusZipFailed = 5,
  kStatusBookFailed = 6,
};

struct Report {
  int BooksDone = 0;
  int ExitStatus = kStatusOk;
};

}  // namespace inkweave
