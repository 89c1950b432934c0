/*
 * Holds the parts of streams and children that need no system calls: moving ownership, waiting
 * with a verdict, and names for messages. A Child moves from started to collected through Wait or
 * its destructor, and id_ returns to 0 either way, so each process is collected once.
 */
#include "support/process.h"

#include <gtest/gtest.h>

#include "support/program.h"

namespace inkweave::test {

std::chrono::seconds Patience() { return Stretched(std::chrono::seconds(60)); }

Stream& Stream::operator=(Stream&& other) noexcept {
  if (this != &other) {
    Close();
    // Ownership passes on: the old handle was closed just before, and other forgets its own so
    // that it is not closed twice.
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

std::string ReadToEnd(const Stream& from) {
  std::string out;
  // The text begins with a zero byte so that ordinary output does not match it and reading goes on
  // to the close. The byte is built separately because a literal starting with it would make an
  // empty string, which is found at once.
  ReadUntil(from, std::string(1, '\0') + "never shown", out);
  return out;
}

void PrintTo(const TerminalSettings& settings, std::ostream* out) {
  *out << (settings.LineMode ? "line mode" : "key mode") << (settings.Echo ? ", echo" : ", no echo") << " ("
       << settings.All << ")";
}

std::string NameOf(Signal signal) {
  switch (signal) {
    case Signal::Interrupt: return "interrupt";
    case Signal::Terminate: return "terminate";
    case Signal::HangUp: return "hang up";
    case Signal::Quit: return "quit";
    case Signal::Kill: return "kill";
    case Signal::Suspend: return "suspend";
    case Signal::Continue: return "continue";
  }
  return "?";
}

Child::~Child() {
  if (Started()) KillAndCollect();
}

Child::Child(Child&& other) noexcept : id_(other.id_), errLog_(std::move(other.errLog_)) { other.id_ = 0; }

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The child held so far is killed and collected first, or its number would be lost.
    if (Started()) KillAndCollect();
    id_ = other.id_;
    errLog_ = std::move(other.errLog_);
    other.id_ = 0;
  }
  return *this;
}

int Child::Wait() {
  if (!Started()) {
    ADD_FAILURE() << "no child to wait for";
    return -1;
  }
  const int ending = WaitForEnd();
  // WaitForEnd has collected the child, so the destructor must not kill that number.
  id_ = 0;
  // The log is read only after the child's end, when its reports are written; without a wrapper's
  // log the text is empty.
  ExpectNoWrapperReport(ending, errLog_ ? ReadFile(*errLog_ / "err") : "");
  return ending;
}

}  // namespace inkweave::test
