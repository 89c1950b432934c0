// A command line and an environment as execve takes them, made before fork:
// between fork and exec the child may only call what is safe there.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace inkweave::test {

class Command {
 public:
  // args[0] is the program, looked up on PATH; set adds to this process's
  // environment, over what it holds.
  Command(std::vector<std::string> args, const std::map<std::string, std::string>& set);

  char* Program() { return args_.front().data(); }
  char** Args() { return argv_.data(); }
  char** Environment() { return envp_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> environment_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

}  // namespace inkweave::test
