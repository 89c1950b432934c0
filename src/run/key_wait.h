// The wait for a key at the end of a run that did nothing or met an error.
#pragma once

#include <string_view>

#include "core/console.h"

namespace inkweave {

// Writes an empty line and the prompt, then waits for one key press on the
// terminal at input (the standard input unless a test says otherwise), when
// the console writes to a terminal too: someone sees the prompt and can answer.
//
// On a terminal: line editing and echo are switched off, keys typed before
// the wait are discarded, the first key ends the wait, and the terminal
// settings are put back exactly, also when a request to end the process
// ends it during the wait; Ctrl+Z puts them back while the process is
// suspended, and its resumption switches to key mode again (sys::KeyMode).
//
// When input or the console is not a terminal (a file, a pipe, nothing at
// all) there is no key to wait for: the line "Exception: GetNumberOfConsoleInputEvents failed "
// with the system's text for the error is written and the wait ends at once.
// A failing read ends it with "Exception: ReadConsoleInput failed ...".
// A failing console write raises IoError.
void WaitForKey(Console& console, std::string_view prompt, sys::Stream input = sys::Stream::Input());

}  // namespace inkweave
