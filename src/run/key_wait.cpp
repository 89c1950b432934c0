#include "run/key_wait.h"

#include <string>

#include "base/exceptions.h"
#include "run/texts.h"
#include "sys/console.h"

namespace inkweave {

namespace {

// Standard input is not a terminal, or its settings cannot be read.
IoError QueryFailed(const sys::SystemError& error) { return IoError(texts::kNoTerminal + error.Message()); }

}  // namespace

void WaitForKey(Console& console, std::string_view prompt, sys::Stream input) {
  console.WriteLine("");
  console.WriteLine(console.Own(prompt));
  try {
    if (sys::Status terminal = sys::CheckTerminal(input); !terminal) throw QueryFailed(terminal.Error());
    // A prompt that goes to a file or a pipe is seen by nobody: no wait.
    if (!console.OnTerminal()) throw QueryFailed(sys::SystemError(sys::ErrorKind::NotATerminal));
    sys::KeyMode keys(input);
    if (!keys.Outcome()) throw QueryFailed(keys.Outcome().Error());
    if (sys::Status read = sys::ReadOneKey(input); !read) throw IoError(texts::kKeyNotRead + read.Error().Message());
  } catch (const IoError& error) {
    // The terminal is back as it was by now.
    console.WriteLine(texts::kKeyWaitFailed + console.Message(error.Message()));
  }
}

}  // namespace inkweave
