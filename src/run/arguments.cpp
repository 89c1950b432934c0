/*
 * Turns the argument list into options in one pass. Each argument is tried as a flag, then as a
 * note mode, then as an output folder, and whatever is left becomes an input path. WhatIsAsked
 * separately recognises a lone request for usage or version.
 */
#include "run/arguments.h"

#include "base/ascii.h"
#include "core/text.h"
#include "notes/mode.h"
#include "run/texts.h"
#include "sys/fs.h"
#include "sys/path.h"

namespace inkweave {

namespace {

// Matches the whole upper-cased argument, so "/FX" is not taken for "/F".
bool SetFlag(Options& options, const std::string& upper) {
  if (upper == "/F") {
    options.NameByMeta = true;
  } else if (upper == "/R") {
    options.Recurse = true;
  } else if (upper == "/Z") {
    options.ZipOutput = true;
  } else if (upper == "/D") {
    options.RestoreOnly = true;
  } else if (upper == "/E") {
    options.ItalicNotes = true;
  } else {
    return false;
  }
  return true;
}

// The character's distance from '0' is the mode number, so "/2" asks for mode 2; ModeNumbered
// decides which numbers exist.
bool IsModeSwitch(const std::string& arg) {
  return arg.size() == 2 && arg[0] == '/' && notes::ModeNumbered(arg[1] - '0') != nullptr;
}

// An existing file or folder is an input, whatever its name looks like.
bool NamesAPath(const std::string& arg) { return sys::FileExists(arg) || sys::FolderExists(arg); }

// "/O" followed by a folder, unless the whole argument is an existing path
// such as /opt/books.
bool IsOutputSwitch(const std::string& arg, const std::string& upper) {
  return upper.starts_with("/O") && !NamesAPath(arg);
}

}  // namespace

Asked WhatIsAsked(const std::vector<std::string>& args) {
  if (args.size() != 1) return Asked::Run;
  const std::string& arg = args.front();
  Asked asked = Asked::Run;
  if (arg == "--help") asked = Asked::Usage;
  if (arg == "--version") asked = Asked::Version;
  // A file or folder of that very name turns the request back into a run.
  return asked != Asked::Run && NamesAPath(arg) ? Asked::Run : asked;
}

// A repeated mode or folder switch overrides the earlier one. On false, options already set stay
// set.
bool ParseArguments(const std::vector<std::string>& args, Options& options, Console& console, Report& report) {
  for (const std::string& arg : args) {
    std::string upper = AsciiUpper(arg);
    if (SetFlag(options, upper)) continue;
    if (IsModeSwitch(arg)) {
      options.NoteMode = arg[1] - '0';
    } else if (IsOutputSwitch(arg, upper)) {
      // Cut from the original argument, since the upper-cased copy would change the folder's name.
      std::string folder = arg.substr(2);
      if (!sys::FolderExists(folder)) {
        console.WriteLine(console.Own(texts::kNoOutputFolderBefore) + Console::Path(folder) +
                          console.Own(texts::kNoOutputFolderAfter));
        report.ExitStatus = kStatusNoOutputDir;
        return false;
      }
      options.OutputDir = sys::WithTrailingDelimiter(folder);
    } else {
      options.InputList.push_back(arg);
    }
  }
  return true;
}

}  // namespace inkweave
