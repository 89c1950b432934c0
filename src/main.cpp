#include <string>
#include <vector>

#include "core/console.h"
#include "run/run.h"
#include "sys/codeset.h"
#include "sys/memory.h"
#include "sys/stop_requests.h"

int main(int argc, char** argv) {
  // A closed pipe on the standard output makes the next write fail with an
  // error the run reports, instead of ending the process.
  inkweave::sys::IgnoreBrokenPipes();
  // Workers keep the memory of one book for the next (see memory.h).
  inkweave::sys::KeepFreedMemoryForReuse();
  // The console speaks the code set of the user's locale.
  inkweave::Console console(inkweave::sys::Stream::Output(), inkweave::sys::LocaleCodeSet());
  int code = inkweave::RunInkweave(std::vector<std::string>(argv + 1, argv + argc), console);
  inkweave::EndIfStopped();
  return code;
}
