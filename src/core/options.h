// What the command line asks of a run: read once, then only read.
#pragma once

#include <string>
#include <vector>

namespace inkweave {

struct Options {
  bool NameByMeta = false;   // /F: name outputs after author, series, title
  bool Recurse = false;      // /R: descend into sub-folders
  bool ZipOutput = false;    // /Z: pack each output into a zip archive
  bool RestoreOnly = false;  // /D: only take out notes embedded earlier
  bool ItalicNotes = false;  // /E: embedded notes in italics
  int NoteMode = 1;          // /1, /2, /3: the Number of a notes::Mode
  // /O, ending with "/"; empty: each output goes beside its source.
  std::string OutputDir;
  // Input paths in command-line order, duplicates allowed.
  std::vector<std::string> InputList;
};

}  // namespace inkweave
