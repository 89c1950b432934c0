// The outputs a run has written, so that no book replaces what another book
// of the same run wrote: two books that come to one output name both survive.
#pragma once

#include <string>
#include <unordered_map>

namespace inkweave {

class OutputLedger {
 public:
  // Whether a book may write at path: no book of this run wrote there, or
  // only books that wrote over their own source (an earlier output redone,
  // which the book it was made from may replace again).
  bool MayWrite(const std::string& path) const;

  // Notes that a book was written at path, or was found there as its own
  // unchanged source. overOwnSource: path is the book's own source.
  void Record(const std::string& path, bool overOwnSource);

 private:
  // Output paths by their resolved folder and file name, and whether every
  // book written there wrote over its own source.
  std::unordered_map<std::string, bool> replaceable_;
};

}  // namespace inkweave
