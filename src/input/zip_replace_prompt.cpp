#include "input/zip_replace_prompt.h"

#include <optional>
#include <string>

#include "core/interruption.h"
#include "sys/console.h"

namespace inkweave {

namespace {

// One line from the terminal, without its line break; nullopt at the end of
// input or on a read error.
std::optional<std::string> ReadLine(sys::Stream input) {
  std::string line;
  for (;;) {
    AwaitInputUnlessStopped(input);
    std::optional<char> c = sys::ReadByte(input);
    if (!c) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (*c == '\n') return line;
    line.push_back(*c);
  }
}

bool Ask(Console& console, sys::Stream input, const std::string& name) {
  console.WriteLine("File Exists Alert");
  for (;;) {
    console.WriteLine("Replace existing file " + Console::Path(name) + "?");
    std::optional<std::string> line = ReadLine(input);
    if (!line) return true;
    size_t first = line->find_first_not_of(" \t\r");
    char answer = first == std::string::npos ? '\0' : (*line)[first];
    if (answer == 'y' || answer == 'Y') return true;
    if (answer == 'n' || answer == 'N') return false;
  }
}

}  // namespace

zip::ReplaceQuestion ConsoleReplaceQuestion(Console& console, sys::Stream input) {
  // Asked only where someone sees the question and can answer it.
  if (!sys::IsTerminal(input) || !console.OnTerminal()) return [](const std::string&) { return true; };
  return [&console, input](const std::string& name) { return Ask(console, input, name); };
}

}  // namespace inkweave
