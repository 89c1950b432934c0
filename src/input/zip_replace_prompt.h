// The question asked when two members of an input archive are stored under
// one path.
#pragma once

#include "core/console.h"
#include "zip/archive.h"

namespace inkweave {

// On a terminal at input, with the console on a terminal too: writes "File
// Exists Alert" and "Replace existing file <name>?" on the console and reads
// answer lines until one starts with y or n (either case); the end of input
// counts as yes. Otherwise nothing is asked and the answer is yes, the
// default: the run never waits for input that cannot come, nor asks where
// nobody sees the question.
zip::ReplaceQuestion ConsoleReplaceQuestion(Console& console, sys::Stream input = sys::Stream::Input());

}  // namespace inkweave
