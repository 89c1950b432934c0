/*
 * Checks, measures and writes UTF-8 with ICU's macros. The two length functions share DecodeAt and
 * differ in their answer for malformed bytes: one gives their count, the other 0.
 */
#include "base/utf8.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace inkweave {

namespace {

// Decodes the character at text[at] into c (negative when malformed) and
// returns the bytes it takes.
std::size_t DecodeAt(std::string_view text, std::size_t at, UChar32& c) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  auto end = static_cast<std::int32_t>(text.size());
  auto next = static_cast<std::int32_t>(at);
  U8_NEXT(data, next, end, c);
  return static_cast<std::size_t>(next) - at;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // The macro below takes signed 32-bit offsets, so a text whose size changes in the cast is
  // reported as not valid instead of being walked.
  if (static_cast<std::size_t>(length) != text.size()) return false;
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(data, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::size_t Utf8CharacterLength(std::string_view text, std::size_t at) {
  UChar32 c;
  return DecodeAt(text, at, c);
}

std::size_t WellFormedUtf8Length(std::string_view text, std::size_t at) {
  UChar32 c;
  const std::size_t length = DecodeAt(text, at, c);
  return c < 0 ? 0 : length;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  char bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  // Writes one to four bytes without checking the code point, so the caller must pass a valid one;
  // U+00E9 becomes C3 A9.
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(codePoint));
  out.append(bytes, static_cast<std::size_t>(length));
}

}  // namespace inkweave
