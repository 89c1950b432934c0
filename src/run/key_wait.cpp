#include "run/key_wait.h"

#include <cerrno>
#include <string>

#include "base/exceptions.h"
#include "run/texts.h"
#include "sys/fs.h"
#include "sys/terminal.h"

namespace inkweave {

namespace {

// Standard input is not a terminal, or its settings cannot be read.
IoError QueryFailed(int error) { return IoError(texts::kNoTerminal + sys::SystemErrorText(error)); }

}  // namespace

void WaitForKey(Console& console, std::string_view prompt, int input) {
  console.WriteLine("");
  console.WriteLine(console.Own(prompt));
  try {
    if (!sys::IsTerminal(input)) throw QueryFailed(errno);
    // A prompt that goes to a file or a pipe is seen by nobody: no wait.
    if (!console.OnTerminal()) throw QueryFailed(ENOTTY);
    sys::KeyMode keys(input);
    if (keys.Error() != 0) throw QueryFailed(keys.Error());
    if (int error = sys::ReadOneKey(input); error != 0) {
      throw IoError(texts::kKeyNotRead + sys::SystemErrorText(error));
    }
  } catch (const IoError& error) {
    // The terminal is back as it was by now.
    console.WriteLine(texts::kKeyWaitFailed + console.Message(error.Message()));
  }
}

}  // namespace inkweave
