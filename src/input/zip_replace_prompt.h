// The question asked when two members of an input archive have one bare name.
#pragma once

#include "platform/zip_archive.h"
#include "run/console.h"

namespace inkweave {

// On a terminal at input, with the console on a terminal too: writes "File Exists Alert" and "Replace existing
// file <name>?" on the console and reads answer lines until one starts with y
// or n (either case); the end of input counts as yes. Without a terminal
// nothing is asked and the answer is yes, the default: the run never waits
// for input that cannot come.
zip::ReplaceQuestion ConsoleReplaceQuestion(Console& console, int input = 0);

}  // namespace inkweave
