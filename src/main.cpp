#include <string>
#include <vector>

#include "core/console.h"
#include "run/run.h"
#include "sys/codeset.h"
#include "sys/memory.h"
#include "sys/stop_requests.h"

#if defined(_WIN32)
#include <filesystem>
#endif

namespace {

int Run(const std::vector<std::string>& arguments) {
  // A closed pipe on the standard output makes the next write fail with an
  // error the run reports, instead of ending the process.
  inkweave::sys::IgnoreBrokenPipes();
  // Workers keep the memory of one book for the next (see memory.h).
  inkweave::sys::KeepFreedMemoryForReuse();
  // The console speaks the code set of the user's locale.
  inkweave::Console console(inkweave::sys::Stream::Output(), inkweave::sys::LocaleCodeSet());
  int code = inkweave::RunInkweave(arguments, console);
  inkweave::EndIfStopped();
  return code;
}

}  // namespace

#if defined(_WIN32)
// The command line in UTF-16, held as UTF-8 like everything else: no name is
// lost to the ANSI code page.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::u8string utf8 = std::filesystem::path(argv[i]).u8string();
    arguments.emplace_back(utf8.begin(), utf8.end());
  }
  return Run(arguments);
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
