/*
 * Merges the given variables into this process's environment and lays out arguments and
 * environment as the null-terminated pointer arrays exec needs.
 */
#include "support/posix/command.h"

#include <utility>

extern char** environ;

namespace inkweave::test {

namespace {

// The pointers lead into the strings themselves, so texts must stay unchanged and in place while
// they are used.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Command::Command(std::vector<std::string> args, const std::map<std::string, std::string>& set)
    : args_(std::move(args)) {
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    // An inherited entry whose name is in set is left out, so no name appears twice.
    if (set.count(text.substr(0, text.find('='))) == 0) environment_.push_back(std::move(text));
  }
  for (const auto& [name, value] : set) environment_.push_back(name + "=" + value);
  // Taken only now that both lists are complete: a growing vector moves its strings and would
  // leave the pointers dangling.
  argv_ = Pointers(args_);
  envp_ = Pointers(environment_);
}

}  // namespace inkweave::test
