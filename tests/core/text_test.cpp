// Text helpers of file names.
#include "core/text.h"

#include <gtest/gtest.h>

#include <utility>

namespace inkweave {
namespace {

// Runs a table of names through StripExtension: the cut falls at the last dot, even one inside a
// folder name ("dir.d/file" gives "dir"), and only a dot at index 0 stays.
TEST(StripExtension, CutsTheLastExtensionOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"book.fb2", "book"},
      {"a.b.fb2", "a.b"},
      {"name.", "name"},
      {".fb2", ".fb2"},
      {"noext", "noext"},
      {"", ""},
      {"archive.tar.gz", "archive.tar"},
      {"dir.d/file", "dir"},
      {"dir/.fb2", "dir/"},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(StripExtension(name), expected) << name;
}

}  // namespace
}  // namespace inkweave
