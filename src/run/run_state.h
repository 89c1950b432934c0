// The state of one run: the switches, the folders, the counters and the
// status. One object is made by the run and passed by reference to every
// part that reads or updates it.
#pragma once

#include <string>
#include <vector>

#include "platform/zip_archive.h"
#include "run/console.h"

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

struct RunState {
  explicit RunState(Console& out) : console(out) {}

  // Switches.
  bool NameByMeta = false;   // /F: name outputs after author, series, title
  bool Recurse = false;      // /R: descend into sub-folders
  bool ZipOutput = false;    // /Z: pack each output into a zip archive
  bool RestoreOnly = false;  // /D: only take out notes embedded earlier
  bool ItalicNotes = false;  // /E: embedded notes in italics
  int NoteMode = 1;          // /1, /2, /3

  // Folders, each empty or ending with "/".
  std::string OutputDir;  // /O; empty: each output goes beside its source
  std::string ExeDir;     // the folder of the executable
  std::string TempDir;    // this run's private work folder

  // Counters and status.
  int BooksDone = 0;
  int ExitStatus = kStatusOk;
  int TempSerial = 0;  // last number used for a work sub-folder
  // While an archive on disk is unpacked and walked: what it and the archives
  // inside it may still unpack.
  zip::UnpackBudget* ArchiveBudget = nullptr;

  // Input paths in command-line order, duplicates allowed.
  std::vector<std::string> InputList;

  Console& console;
};

}  // namespace inkweave
