#pragma once

#include <string>

#include "input/walker.h"
#include "run/run_state.h"

namespace inkweave {

// Unpacks an input archive into a fresh work folder, its members under their
// stored folders, walks that folder with ProcessWorkFolder, and removes it
// again. A failed extraction is reported on the console and sets ExitStatus;
// it does not raise.
void ProcessZip(RunState& run, const BookSource& archive, const InputHandlers& handlers);

}  // namespace inkweave
