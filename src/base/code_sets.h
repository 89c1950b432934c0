// The 8-bit code sets books are written in (Cyrillic and Western), byte by
// byte as the GNU C library's iconv reads and writes them, under the names
// and aliases it takes. For a build whose XML library has no iconv to ask:
// it then converts by these tables and reads every byte as the Linux build.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace inkweave {

class EightBitCodeSet {
 public:
  // The set iconv knows by that name or alias, letter case aside; null for
  // any other name.
  static const EightBitCodeSet* Named(std::string_view name);
  // Every name and alias Named takes, in capitals.
  static std::vector<std::string_view> AllNames();

  // The set's own name ("CP1251").
  std::string_view Name() const { return name_; }
  // The character of the byte; 0 for a byte that is no character of the set
  // (and for the byte 0 itself).
  char32_t Decode(unsigned char byte) const;
  // The byte of the character, or nullopt when the set has none for it.
  std::optional<unsigned char> Encode(char32_t character) const;
  // The offset of the first byte that is no character of the set.
  std::optional<std::size_t> FirstUndefinedByte(std::string_view bytes) const;

  EightBitCodeSet(const char* name, const char16_t* upper);

 private:
  const char* name_;
  const char16_t* upper_;  // the characters of 0x80 to 0xFF
  // The bytes 0x80 to 0xFF that are characters, sorted by character.
  std::vector<std::pair<char16_t, unsigned char>> inverse_;
};

}  // namespace inkweave
