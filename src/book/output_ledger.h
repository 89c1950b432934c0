// What a run writes, and where it must wait before writing: no book replaces
// what another book of the same run wrote, so two books that come to one
// output name both survive; and no output lands on a file that the run has
// yet to read, so every source is read as it was before the run. Names that
// differ only in letter case are one name here, as on the disks where they
// are (Windows', FAT and exFAT), whatever disk the run writes to.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "book/naming.h"
#include "core/source_turns.h"
#include "sys/temporary_file.h"

namespace inkweave {

// Where an output is written: its path, and its key (EntryKeyOf), nullopt
// when its folder is not there.
struct OutputPlace {
  std::string Path;
  std::optional<std::string> Key;
};

// An output written in full beside its place and closed, waiting to be
// renamed into it.
struct WaitingOutput {
  std::unique_ptr<sys::TemporaryFile> File;
  std::string Target;     // where it goes
  std::string ShownPath;  // the book it was made from, for a failure line
  bool Packed = false;    // an archive (/Z): a failure is the archive's
};

class OutputLedger {
 public:
  // Gives target the first number, from its own, under which the book may
  // write (no book of this run wrote there, or only books that redid an
  // earlier run's output over itself, which the book that output was made
  // from may replace again), and returns that place. The folder is resolved
  // once, and the numbers that books of the same name took before are passed
  // over at once, so that many books of one name number in linear time.
  OutputPlace Number(OutputTarget& target);
  // The place of a path, without numbering.
  static OutputPlace PlaceOf(const std::string& path);

  // Notes that a book was written at the place, or was found there as its
  // own unchanged source. replaceable: the book is an earlier run's output
  // (it carries a mode mark) redone, or left, over itself; an original book
  // in its own place, and every other output, is never replaced.
  void Record(const OutputPlace& place, bool replaceable);

  // The files the run reads, with their turns.
  void ReadsSources(SourceTurns sources) { sources_ = std::move(sources); }
  // The turn that an output of a book of turn `turn` must wait for before it
  // lands at the place: the last turn in which the run reads a file there,
  // when that comes later; nullopt when it may land at once.
  std::optional<std::size_t> TurnToWaitFor(const OutputPlace& place, std::size_t turn) const;
  // Keeps the output until the file of that turn has been read.
  void Wait(std::size_t turn, WaitingOutput output);
  // Takes out the outputs that wait for a turn up to `turn` (every one when
  // nullopt), in the order they came.
  std::vector<WaitingOutput> TakeReady(std::optional<std::size_t> turn);

 private:
  bool MayWrite(const std::string& key) const;

  // Output paths by EntryKeyOf, and whether every book written there wrote
  // over its own source.
  std::unordered_map<std::string, bool> replaceable_;
  // By the name before numbering (folder key, folded stem and tail): the
  // first number not yet known to be taken. A taken name is never free again,
  // so every number below it stays taken.
  std::unordered_map<std::string, int> firstUntaken_;
  SourceTurns sources_;
  std::map<std::size_t, std::vector<WaitingOutput>> waiting_;  // by the turn they wait for
};

}  // namespace inkweave
