// The modes of embedding: one row each. A mode is chosen by its switch (/1,
// /2, /3) and recorded in the book's mode mark by the same number, which
// tells a later run how to take the embedding out again.
#pragma once

#include <array>

namespace inkweave::notes {

struct Mode {
  int Number;  // the switch's digit and the number the mode mark records
  // The reference is stored in a holder before the marker and taken out of
  // the text; removal reads the holder and puts the reference back. Without
  // it the reference stays, and removal only deletes the marker.
  bool ReplacesReference;
  bool LeadIn;  // the marker begins with the reference's own text
};

inline constexpr std::array<Mode, 3> kModes = {{
    {1, false, false},  // the note after its reference
    {2, true, true},    // the note in the reference's place, led by its text
    {3, true, false},   // the note in the reference's place
}};

// The mode of that number, or null when none has it (a mark of an unknown
// mode: such a book is left as it is by removal).
constexpr const Mode* ModeNumbered(int number) {
  for (const Mode& mode : kModes) {
    if (mode.Number == number) return &mode;
  }
  return nullptr;
}

}  // namespace inkweave::notes
