// The bound on what embedding adds to one book. Each reference copies its
// whole note, and the references in the copy copy theirs, so a small book of
// notes that refer to notes could grow to gigabytes. The bytes of text and
// markup each embedding adds are counted before it is made, and past the
// bound the book fails instead of growing on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

#include "notes/note_index.h"
#include "xml/document.h"

namespace inkweave::notes {

// What embedding may add to a book: the larger of 64 MiB and 100 times the
// book's size. Real books grow by a few per cent.
inline constexpr std::uint64_t kMinimumEmbedBound = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kEmbedBoundFactor = 100;

// The larger of kMinimumEmbedBound and kEmbedBoundFactor times bookSize.
std::uint64_t EmbedBoundFor(std::uint64_t bookSize);

// Told before the embedding grows the book: it may add up to `ahead` bytes
// from now on before it tells again. What it adds comes in steps of a
// quarter of what it has added so far, at least kLeastGrowthStep, so that a
// book is told a few dozen times at most, and a book of the usual few per
// cent once. It may raise (for example a job given up); nothing is spent then.
using GrowthNotice = std::function<void(std::uint64_t ahead)>;
inline constexpr std::uint64_t kLeastGrowthStep = std::uint64_t{256} << 10;

// The bytes embedding has added to one book, counted as they would be
// written (escapes aside). Each Spend raises LimitExceededError before the
// count passes the bound, and leaves the count as it was.
class EmbedBudget {
 public:
  explicit EmbedBudget(std::uint64_t bound, GrowthNotice beforeGrowth = {})
      : bound_(bound), beforeGrowth_(std::move(beforeGrowth)) {}

  // A note marker holding a copy of the note's body, with that lead-in.
  void SpendOnMarker(const IndexedNote& note, std::size_t leadInSize, bool italic);
  // A reference holder storing that many bytes of base64.
  void SpendOnHolder(std::size_t storedSize);

  std::uint64_t Spent() const { return spent_; }

 private:
  void Spend(std::uint64_t bytes);
  // What a copy of the note's body adds, measured once per note.
  std::uint64_t NoteBodySize(const IndexedNote& note);

  std::uint64_t bound_;
  std::uint64_t spent_ = 0;
  GrowthNotice beforeGrowth_;
  std::uint64_t toldUpTo_ = 0;  // what the last notice let the count reach
  // By the note's place in its index: a budget serves one embedding, over
  // one index that stays as it is meanwhile.
  std::unordered_map<std::size_t, std::uint64_t> bodySizes_;
};

}  // namespace inkweave::notes
