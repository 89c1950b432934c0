// Code-page tables for 8-bit Cyrillic text and the recoding through them.
//
// Every recoding goes through a pivot code: DOS Cyrillic laid out as CP1125
// (CP866 except at 0xF2-0xF9, where CP1125 has the Ukrainian letters).
// Code-page numbers: 0 the pivot, 1 Windows-1251, 2 the console (laid out as
// the pivot), 3 CP866, 4 KOI8-R. The tables have room for 0 to 15; 5 to 15
// hold zeros.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace inkweave {

enum : int {
  kCodePagePivot = 0,
  kCodePageWindows1251 = 1,
  kCodePageConsole = 2,
  kCodePageCp866 = 3,
  kCodePageKoi8r = 4,
  kCodePageSlots = 16,
};

struct Keymap {
  std::uint8_t ToPivot[kCodePageSlots][256];    // byte of code page n -> pivot byte
  std::uint8_t FromPivot[kCodePageSlots][256];  // pivot byte -> byte of code page n
  std::uint8_t BoxSimplify[256];                // box drawing and shading -> '-' or '|'
};

// The tables, built on the first call and read-only from then on. The
// program calls it once before the run starts.
const Keymap& BuildKeymap();

// Each byte c becomes FromPivot[to][BoxSimplify[ToPivot[from][c]]]; the text
// comes back unchanged when from equals to. The result has the length of the
// text. A number outside 0 to 15 counts like an undefined one (zero bytes).
std::string RecodeString(int from, int to, std::string_view text);

}  // namespace inkweave
