// The run: start-up, the command line, the walk over the inputs with books
// worked out on every core and committed in walk order, the end of the run
// and the report of a failure that nothing further in caught.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/report.h"
#include "core/work_folder.h"
#include "input/walker.h"

namespace inkweave {

// What a test may put in place of the real thing.
struct RunSeams {
  // Where the key wait and the replace question read.
  sys::Stream KeyInput = sys::Stream::Input();
  // Makes the handlers the walk hands books and archives to; when empty,
  // books are worked out and committed, archives unpacked and walked.
  std::function<InputHandlers(Console&, Report&, Workspace&)> Handlers;
  // Where notes for people go (progress, inputs that name nothing); null:
  // the standard error.
  Console* Errors = nullptr;
  // The number of worker threads; nullopt: INKWEAVE_JOBS, else the number of
  // processors online.
  std::optional<int> Workers;
};

// The number of worker threads a run uses: INKWEAVE_JOBS when it holds a
// number from 1 up, else the number of processors online.
int WorkerCount();

// Runs Inkweave on the arguments (without the program name), writing to the
// console. The run's work folder is made in the system's temporary folder
// (TMPDIR) and is gone again when this returns. Returns the process exit
// code: kExitSuccess when every input was handled (nothing to do, and a lone
// --help or --version, included), kExitFailure when anything failed. A run
// the user stopped returns early, with the request pending for EndIfStopped.
int RunInkweave(const std::vector<std::string>& args, Console& console, const RunSeams& seams = {});

// Ends the process as one stopped by the request that stopped the run, as
// the shell expects of a program it interrupted (on Linux by that signal:
// the status is 130 for Ctrl+C); returns when the run was not stopped.
void EndIfStopped();

}  // namespace inkweave
