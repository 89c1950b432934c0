// The run: start-up, the command line, the walk over the inputs, the end of
// the run and the report of a failure that nothing further in caught.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "book/pipeline.h"
#include "input/walker.h"
#include "run/console.h"
#include "run/run_state.h"

namespace inkweave {

// What a test may put in place of the real thing.
struct RunSeams {
  // The file descriptor the key wait reads.
  int keyInput = 0;
  // Makes the handlers the walk hands books and archives to; when empty,
  // books go to ProcessBook and archives to ProcessZip.
  std::function<InputHandlers(RunState&, BookWork&)> handlers;
  // Where notes for people go (progress, inputs that name nothing); null:
  // the standard error.
  Console* errors = nullptr;
};

// Runs Inkweave on the arguments (without the program name), writing to the
// console. The run's work folder is made in the system's temporary folder
// (TMPDIR) and is gone again when this returns. Returns the process exit
// code, which is always 0. A run stopped by a signal returns early, with the
// signal pending for EndIfInterrupted.
int RunInkweave(const std::vector<std::string>& args, Console& console, const RunSeams& seams = {});

}  // namespace inkweave
