/*
 * Checks the question asked before a file is replaced: which answers count, and what is assumed
 * when it cannot be asked. ConsoleReplaceQuestion takes a console for output and a stream for
 * input, and returns a callable that is given the file name. With a console that is not a terminal
 * the answer is yes and nothing is printed, whether the input is a closed pipe, /dev/null or a
 * terminal.
 */
#include "input/zip_replace_prompt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include "sys/posix/native.h"

namespace inkweave {
namespace {

// A pseudo-terminal whose input already holds what the user typed.
struct Terminal {
  explicit Terminal(const std::string& typed) {
    EXPECT_EQ(::openpty(&Master, &User, nullptr, nullptr, nullptr), 0);
    // Bytes written to the master side wait in the terminal until the user side is read, so the
    // answer can be typed before the question.
    EXPECT_EQ(::write(Master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  }
  ~Terminal() {
    ::close(Master);
    ::close(User);
  }
  int Master = -1, User = -1;
};

TEST(ZipReplacePrompt, OnATerminalTheUserAnswers) {
  struct Case {
    const char* Typed;
    bool Answer;
    // How often the question is printed: "maybe" and the empty line are not answers, so "n" ends
    // the last case after 3.
    int Questions;
  } cases[] = {{"y\n", true, 1}, {"N\n", false, 1}, {"  yes\n", true, 1}, {"maybe\n\nn\n", false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    Terminal terminal(c.Typed);
    Console console = Console::Capturing("UTF-8", /*terminal=*/true);
    EXPECT_EQ(ConsoleReplaceQuestion(console, sys::NativeFile::StreamOf(terminal.User))("Книга.fb2"), c.Answer);
    std::string expected = "File Exists Alert\n";
    for (int i = 0; i < c.Questions; ++i) expected += "Replace existing file Книга.fb2?\n";
    EXPECT_EQ(console.Captured(), expected);
  }
}

TEST(ZipReplacePrompt, WithoutATerminalTheAnswerIsYesAndNothingIsAsked) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[1]);
  Console console = Console::Capturing();
  EXPECT_TRUE(ConsoleReplaceQuestion(console, sys::NativeFile::StreamOf(pipeFds[0]))("a.fb2"));
  int devNull = ::open("/dev/null", O_RDONLY);
  EXPECT_TRUE(ConsoleReplaceQuestion(console, sys::NativeFile::StreamOf(devNull))("a.fb2"));
  // Typed at a terminal, but the question would go to a file: not asked.
  Terminal terminal("n\n");
  EXPECT_TRUE(ConsoleReplaceQuestion(console, sys::NativeFile::StreamOf(terminal.User))("a.fb2"));
  EXPECT_EQ(console.Captured(), "");
  ::close(pipeFds[0]);
  ::close(devNull);
}

}  // namespace
}  // namespace inkweave
