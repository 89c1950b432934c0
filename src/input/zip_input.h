#pragma once

#include <string>

#include "input/walker.h"
#include "run/run_state.h"

namespace inkweave {

// Unpacks an input archive into a fresh work folder, walks that folder with
// ProcessPath, and removes it again. A failed extraction is reported on the
// console and sets ExitStatus; it does not raise.
void ProcessZip(RunState& run, const std::string& ArchivePath, const InputHandlers& handlers);

}  // namespace inkweave
