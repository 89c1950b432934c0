#include "run/arguments.h"

#include "platform/fs.h"

namespace inkweave {

namespace {

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

bool SetFlag(RunState& run, const std::string& upper) {
  if (upper == "/F") {
    run.NameByMeta = true;
  } else if (upper == "/R") {
    run.Recurse = true;
  } else if (upper == "/Z") {
    run.ZipOutput = true;
  } else if (upper == "/D") {
    run.RestoreOnly = true;
  } else if (upper == "/E") {
    run.ItalicNotes = true;
  } else {
    return false;
  }
  return true;
}

bool IsModeSwitch(const std::string& arg) {
  return arg.size() == 2 && arg[0] == '/' && arg[1] >= '1' && arg[1] <= '3';
}

// "/O" followed by a folder, unless the whole argument is an existing path
// such as /opt/books.
bool IsOutputSwitch(const std::string& arg, const std::string& upper) {
  return upper.starts_with("/O") && !fs::FileExists(arg) && !fs::FolderExists(arg);
}

}  // namespace

void ParseArguments(RunState& run, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    std::string upper = UpperAscii(arg);
    if (SetFlag(run, upper)) continue;
    if (IsModeSwitch(arg)) {
      run.NoteMode = arg[1] - '0';
    } else if (IsOutputSwitch(arg, upper)) {
      std::string folder = arg.substr(2);
      if (!fs::FolderExists(folder)) {
        Console& console = run.console;
        console.WriteLine(console.Own("Путь к выходным файлам \"") + Console::Path(folder) + console.Own("\" не найден!"));
        run.ExitStatus = kStatusNoOutputDir;
        return;
      }
      run.OutputDir = fs::WithTrailingDelimiter(folder);
    } else {
      run.InputList.push_back(arg);
    }
  }
}

}  // namespace inkweave
