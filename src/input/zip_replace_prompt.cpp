#include "input/zip_replace_prompt.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "run/interruption.h"

namespace inkweave {

namespace {

// One line from the terminal, without its line break; nullopt at the end of
// input or on a read error.
std::optional<std::string> ReadLine(int input) {
  std::string line;
  for (;;) {
    AwaitInputUnlessStopped(input);
    char c;
    ssize_t got = ::read(input, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (c == '\n') return line;
    line.push_back(c);
  }
}

bool Ask(Console& console, int input, const std::string& name) {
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

zip::ReplaceQuestion ConsoleReplaceQuestion(Console& console, int input) {
  // Asked only where someone sees the question and can answer it.
  if (!::isatty(input) || !console.OnTerminal()) return [](const std::string&) { return true; };
  return [&console, input](const std::string& name) { return Ask(console, input, name); };
}

}  // namespace inkweave
