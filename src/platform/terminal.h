// What a file descriptor leads to, as far as a terminal is concerned.
#pragma once

#include <optional>

namespace inkweave::platform {

// The descriptor is open on a terminal.
bool IsTerminal(int fd);

// The width of the terminal at fd in columns; nullopt when it is no terminal
// or does not say.
std::optional<int> TerminalColumns(int fd);

}  // namespace inkweave::platform
