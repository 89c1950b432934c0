// The command line: switches and input paths.
#pragma once

#include <string>
#include <vector>

#include "core/console.h"
#include "core/options.h"
#include "core/report.h"

namespace inkweave {

// What the command line asks for: a run, or, from a lone "--help" or
// "--version", the usage or the banner alone.
enum class Asked { Run, Usage, Version };

// A lone "--help" or "--version" that names no file or folder asks for the
// usage or the version; anything else, that argument included, is a run.
Asked WhatIsAsked(const std::vector<std::string>& args);

// Reads the arguments from the first to the last into options: the switches
// /F /R /Z /D /E, /1 /2 /3 and /O<folder> (ASCII letters in any case),
// everything else appended to InputList. An argument that begins with /O but
// names an existing file or folder as a whole is an input path. A /O folder
// that does not exist is reported on the console, sets ExitStatus to 2 and
// ends the parsing there, with false.
bool ParseArguments(const std::vector<std::string>& args, Options& options, Console& console, Report& report);

}  // namespace inkweave
