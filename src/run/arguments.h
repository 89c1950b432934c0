// The command line: switches and input paths.
#pragma once

#include <string>
#include <vector>

#include "run/run_state.h"

namespace inkweave {

// Reads the arguments from the first to the last into the run state: the
// switches /F /R /Z /D /E, /1 /2 /3 and /O<folder> (ASCII letters in any
// case), everything else appended to InputList. An argument that begins with
// /O but names an existing file or folder as a whole is an input path. A
// /O folder that does not exist is reported on the console, sets ExitStatus
// to 2 and ends the parsing there.
void ParseArguments(RunState& run, const std::vector<std::string>& args);

}  // namespace inkweave
