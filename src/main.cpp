#include <csignal>
#include <string>
#include <vector>

#include "platform/codeset.h"
#include "run/console.h"
#include "run/interruption.h"
#include "run/run.h"
#include "u_keymap/keymap.h"

int main(int argc, char** argv) {
  // A closed pipe on the standard output makes the next write fail with an
  // error the run reports, instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  inkweave::BuildKeymap();
  // The console speaks the code set of the user's locale.
  inkweave::Console console(1, inkweave::platform::LocaleCodeSet());
  int code = inkweave::RunInkweave(std::vector<std::string>(argv + 1, argv + argc), console);
  inkweave::EndIfInterrupted();
  return code;
}
