#include "input/zip_replace_prompt.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace inkweave {
namespace {

// A pseudo-terminal whose input already holds what the user typed.
struct Terminal {
  explicit Terminal(const std::string& typed) {
    EXPECT_EQ(::openpty(&master, &user, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  }
  ~Terminal() {
    ::close(master);
    ::close(user);
  }
  int master = -1, user = -1;
};

TEST(ZipReplacePrompt, OnATerminalTheUserAnswers) {
  struct Case {
    const char* typed;
    bool answer;
    int questions;
  } cases[] = {{"y\n", true, 1}, {"N\n", false, 1}, {"  yes\n", true, 1}, {"maybe\n\nn\n", false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Terminal terminal(c.typed);
    Console console = Console::Capturing("UTF-8", /*terminal=*/true);
    EXPECT_EQ(ConsoleReplaceQuestion(console, terminal.user)("Книга.fb2"), c.answer);
    std::string expected = "File Exists Alert\n";
    for (int i = 0; i < c.questions; ++i) expected += "Replace existing file Книга.fb2?\n";
    EXPECT_EQ(console.Captured(), expected);
  }
}

TEST(ZipReplacePrompt, WithoutATerminalTheAnswerIsYesAndNothingIsAsked) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[1]);
  Console console = Console::Capturing();
  EXPECT_TRUE(ConsoleReplaceQuestion(console, pipeFds[0])("a.fb2"));
  int devNull = ::open("/dev/null", O_RDONLY);
  EXPECT_TRUE(ConsoleReplaceQuestion(console, devNull)("a.fb2"));
  // Typed at a terminal, but the question would go to a file: not asked.
  Terminal terminal("n\n");
  EXPECT_TRUE(ConsoleReplaceQuestion(console, terminal.user)("a.fb2"));
  EXPECT_EQ(console.Captured(), "");
  ::close(pipeFds[0]);
  ::close(devNull);
}

}  // namespace
}  // namespace inkweave
