// What a run writes, and where it must wait before writing: no book replaces
// what another book of the same run wrote, so two books that come to one
// output name both survive; and no output lands on a file that the run has
// yet to read, so every source is read as it was before the run.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/source_turns.h"
#include "sys/temporary_file.h"

namespace inkweave {

// An output written in full beside its place, waiting to be renamed into it.
struct WaitingOutput {
  std::unique_ptr<fs::TemporaryFile> File;
  std::string Target;     // where it goes
  std::string ShownPath;  // the book it was made from, for a failure line
  bool Packed = false;    // an archive (/Z): a failure is the archive's
};

class OutputLedger {
 public:
  // Whether a book may write at path: no book of this run wrote there, or
  // only books that wrote over their own source (an earlier output redone,
  // which the book it was made from may replace again).
  bool MayWrite(const std::string& path) const;

  // Notes that a book was written at path, or was found there as its own
  // unchanged source. overOwnSource: path is the book's own source.
  void Record(const std::string& path, bool overOwnSource);

  // The files the run reads, with their turns.
  void ReadsSources(SourceTurns sources) { sources_ = std::move(sources); }
  // The turn that an output of a book of turn `turn` must wait for before it
  // lands at path: the last turn in which the run reads a file there, when
  // that comes later; nullopt when it may land at once.
  std::optional<std::size_t> TurnToWaitFor(const std::string& path, std::size_t turn) const;
  // Keeps the output until the file of that turn has been read.
  void Wait(std::size_t turn, WaitingOutput output);
  // Takes out the outputs that wait for a turn up to `turn` (every one when
  // nullopt), in the order they came.
  std::vector<WaitingOutput> TakeReady(std::optional<std::size_t> turn);

 private:
  // Output paths by EntryKeyOf, and whether every book written there wrote
  // over its own source.
  std::unordered_map<std::string, bool> replaceable_;
  SourceTurns sources_;
  std::map<std::size_t, std::vector<WaitingOutput>> waiting_;  // by the turn they wait for
};

}  // namespace inkweave
