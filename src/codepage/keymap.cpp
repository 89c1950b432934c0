#include "codepage/keymap.h"

#include <cstring>

namespace inkweave {

namespace {

using Table = std::uint8_t[256];

void FillIdentity(Table& table) {
  for (int n = 0; n < 256; ++n) table[n] = static_cast<std::uint8_t>(n);
}

// Where several bytes share a value the smallest wins; a value that no byte
// produces maps back to 0.
void FillInverse(const Table& out, Table& inverse) {
  std::memset(inverse, 0, sizeof(Table));
  for (int n = 255; n >= 0; --n) inverse[out[n]] = static_cast<std::uint8_t>(n);
}

// Pivot -> Windows-1251.
void FillWindows1251(Table& table) {
  FillIdentity(table);                                                                       // 0x00-0x7F stay
  for (int n = 0x80; n <= 0xAF; ++n) table[n] = static_cast<std::uint8_t>(n - 0x80 + 0xC0);  // А to п
  for (int n = 0xE0; n <= 0xEF; ++n) table[n] = static_cast<std::uint8_t>(n - 0xE0 + 0xF0);  // р to я
  for (int n = 0xB0; n <= 0xD7; ++n) table[n] = static_cast<std::uint8_t>(n - 0xB0 + 0x80);
  table[0xD8] = 0xA9;
  table[0xD9] = 0x23;
  for (int n = 0xDA; n <= 0xDF; ++n) table[n] = static_cast<std::uint8_t>(n - 0xDA + 0xAB);
  static const std::uint8_t kTop[16] = {0xA8, 0xB8, 0xA5, 0xB4, 0xAA, 0xBA, 0xB2, 0xB3,
                                        0xAF, 0xBF, 0xBA, 0xBB, 0xB9, 0xBD, 0xBE, 0x14};
  std::memcpy(table + 0xF0, kTop, sizeof kTop);
}

// Pivot -> KOI8-R: each byte goes to the KOI8-R byte of the character it has
// in CP866; the eight CP866 characters that KOI8-R lacks (Є є Ї ї Ў ў № ¤)
// take the eight KOI8-R bytes that CP866 lacks, so the table is one-to-one.
void FillKoi8r(Table& table) {
  static const std::uint8_t kHigh[128] = {
      0xE1, 0xE2, 0xF7, 0xE7, 0xE4, 0xE5, 0xF6, 0xFA, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0,  // 0x80
      0xF2, 0xF3, 0xF4, 0xF5, 0xE6, 0xE8, 0xE3, 0xFE, 0xFB, 0xFD, 0xFF, 0xF9, 0xF8, 0xFC, 0xE0, 0xF1,  // 0x90
      0xC1, 0xC2, 0xD7, 0xC7, 0xC4, 0xC5, 0xD6, 0xDA, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0,  // 0xA0
      0x90, 0x91, 0x92, 0x81, 0x87, 0xB2, 0xB4, 0xA7, 0xA6, 0xB5, 0xA1, 0xA8, 0xAE, 0xAD, 0xAC, 0x83,  // 0xB0
      0x84, 0x89, 0x88, 0x86, 0x80, 0x8A, 0xAF, 0xB0, 0xAB, 0xA5, 0xBB, 0xB8, 0xB1, 0xA0, 0xBE, 0xB9,  // 0xC0
      0xBA, 0xB6, 0xB7, 0xAA, 0xA9, 0xA2, 0xA4, 0xBD, 0xBC, 0x85, 0x82, 0x8D, 0x8C, 0x8E, 0x8F, 0x8B,  // 0xD0
      0xD2, 0xD3, 0xD4, 0xD5, 0xC6, 0xC8, 0xC3, 0xDE, 0xDB, 0xDD, 0xDF, 0xD9, 0xD8, 0xDC, 0xC0, 0xD1,  // 0xE0
      0xB3, 0xA3, 0x99, 0x98, 0x93, 0x9B, 0x9F, 0x97, 0x9C, 0x95, 0x9E, 0x96, 0xBF, 0x9D, 0x94, 0x9A,  // 0xF0
  };
  FillIdentity(table);
  std::memcpy(table + 0x80, kHigh, sizeof kHigh);
}

Keymap MakeKeymap() {
  Keymap map;
  std::memset(&map, 0, sizeof map);  // the numbers 5 to 15 stay zero

  // The pivot itself and the console: identity both ways.
  FillIdentity(map.ToPivot[kCodePagePivot]);
  FillIdentity(map.FromPivot[kCodePagePivot]);
  FillIdentity(map.ToPivot[kCodePageConsole]);
  FillIdentity(map.FromPivot[kCodePageConsole]);

  FillWindows1251(map.FromPivot[kCodePageWindows1251]);
  FillInverse(map.FromPivot[kCodePageWindows1251], map.ToPivot[kCodePageWindows1251]);

  FillKoi8r(map.FromPivot[kCodePageKoi8r]);
  FillInverse(map.FromPivot[kCodePageKoi8r], map.ToPivot[kCodePageKoi8r]);

  FillIdentity(map.BoxSimplify);
  for (int n = 0xB0; n <= 0xDF; ++n) map.BoxSimplify[n] = '-';
  map.BoxSimplify[0xB3] = '|';
  map.BoxSimplify[0xBA] = '|';

  // CP866: Є є Ї ї move to their CP866 places, and the way back is taken
  // now; then Ґ ґ І і, which CP866 lacks, go out as Г г I i only.
  Table& cp866 = map.FromPivot[kCodePageCp866];
  FillIdentity(cp866);
  cp866[0xF4] = 0xF2;
  cp866[0xF5] = 0xF3;
  cp866[0xF8] = 0xF4;
  cp866[0xF9] = 0xF5;
  FillInverse(cp866, map.ToPivot[kCodePageCp866]);
  cp866[0xF2] = 0x83;
  cp866[0xF3] = 0xA3;
  cp866[0xF6] = 0x49;
  cp866[0xF7] = 0x69;
  return map;
}

const Table& Slot(const std::uint8_t (&tables)[kCodePageSlots][256], int number) {
  static const Table kZeros = {};
  return number >= 0 && number < kCodePageSlots ? tables[number] : kZeros;
}

}  // namespace

const Keymap& BuildKeymap() {
  static const Keymap keymap = MakeKeymap();
  return keymap;
}

std::string RecodeString(int from, int to, std::string_view text) {
  std::string result(text);
  if (from == to) return result;
  const Keymap& map = BuildKeymap();
  const Table& in = Slot(map.ToPivot, from);
  const Table& out = Slot(map.FromPivot, to);
  for (char& c : result) {
    c = static_cast<char>(out[map.BoxSimplify[in[static_cast<std::uint8_t>(c)]]]);
  }
  return result;
}

}  // namespace inkweave
