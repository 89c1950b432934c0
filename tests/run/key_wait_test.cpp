#include "run/key_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"
#include "sys/posix/native.h"

namespace inkweave {
namespace {

// Without a terminal there is no key to wait for: the wait reports why and
// returns at once. (The wait on a real terminal is tested end to end.)
TEST(WaitForKey, WithoutATerminalReportsAndReturns) {
  test::TempFolder dir;
  test::WriteFile(dir / "keys.txt", "y\n");
  int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int file = ::open((dir / "keys.txt").c_str(), O_RDONLY | O_CLOEXEC);
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  ASSERT_EQ(::write(pipeFds[1], "y", 1), 1);  // a key in the pipe does not count
  const struct {
    const char* What;
    int Fd;
    const char* Reason;
  } cases[] = {
      {"/dev/null", devnull, "Inappropriate ioctl for device"},
      {"a file", file, "Inappropriate ioctl for device"},
      {"a pipe", pipeFds[0], "Inappropriate ioctl for device"},
      {"closed", 1000, "Bad file descriptor"},
  };
  for (const auto& c : cases) {
    Console console = Console::Capturing();
    WaitForKey(console, "Нажмите любую клавишу", sys::NativeFile::StreamOf(c.Fd));
    EXPECT_EQ(
        console.Captured(),
        std::string("\nНажмите любую клавишу\nException: GetNumberOfConsoleInputEvents failed ") + c.Reason + "\n")
        << c.What;
  }
  for (int fd : {devnull, file, pipeFds[0], pipeFds[1]}) ::close(fd);
}

}  // namespace
}  // namespace inkweave
