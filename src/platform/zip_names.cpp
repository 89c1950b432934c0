/*
 * Converts text between CP866 and UTF-8 and tests whether bytes are well-formed UTF-8 or plain
 * ASCII. Both conversions share one table for the upper 128 bytes, indexed directly in one
 * direction and searched in the other, while bytes below 0x80 pass through unchanged. Decoding
 * CP866 cannot fail, but encoding to it can, so only that direction returns an optional. The
 * functions keep no state and can be called in any order.
 */
#include "platform/zip_names.h"

#include <unicode/utf8.h>

#include <array>
#include <cstdint>

namespace inkweave::zip {

namespace {

// The characters of CP866 bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kCp866High = {
    // 0x80-0x9F: А to Я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B,
    0x042C, 0x042D, 0x042E, 0x042F,
    // 0xA0-0xAF: а to п
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D,
    0x043E, 0x043F,
    // 0xB0-0xDF: shades, box drawing and blocks
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C,
    0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518,
    0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0-0xEF: р to я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D,
    0x044E, 0x044F,
    // 0xF0-0xFF
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4,
    0x25A0, 0x00A0};

// The ICU macro checks neither the code point nor the room left, so c must be a valid character;
// the callers' ASCII bytes and table entries are.
void AppendUtf8(std::string& out, UChar32 c) {
  char bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, c);
  out.append(bytes, static_cast<size_t>(length));
}

// The character at text[pos], moving pos past it; negative for a malformed
// sequence (ICU rejects overlong forms, surrogates and values past U+10FFFF).
UChar32 NextCodePoint(std::string_view text, int32_t& pos) {
  UChar32 c;
  U8_NEXT(text.data(), pos, static_cast<int32_t>(text.size()), c);
  return c;
}

}  // namespace

std::string Cp866ToUtf8(std::string_view cp866) {
  std::string out;
  out.reserve(cp866.size() * 2);
  for (char ch : cp866) {
    // Where char is signed, byte 0x80 would be negative and pass for ASCII without this cast.
    auto byte = static_cast<std::uint8_t>(ch);
    // Byte 0x80 takes entry 0, U+0410, and becomes the two bytes D0 90; box drawing characters
    // take three.
    AppendUtf8(out, byte < 0x80 ? byte : kCp866High[byte - 0x80]);
  }
  return out;
}

// Gives nullopt for malformed input as well as for a character CP866 lacks, never a partial
// result; empty input gives an empty string.
std::optional<std::string> Utf8ToCp866(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (int32_t pos = 0; pos < static_cast<int32_t>(utf8.size());) {
    UChar32 c = NextCodePoint(utf8, pos);
    if (c < 0) return std::nullopt;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    size_t index = 0;
    while (index < kCp866High.size() && kCp866High[index] != c) ++index;
    if (index == kCp866High.size()) return std::nullopt;
    // The index undoes the subtraction in Cp866ToUtf8: U+0451 is found at 113, giving byte 0xF1.
    out.push_back(static_cast<char>(0x80 + index));
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (int32_t pos = 0; pos < static_cast<int32_t>(text.size());) {
    if (NextCodePoint(text, pos) < 0) return false;
  }
  return true;
}

bool IsAscii(std::string_view text) {
  for (char ch : text) {
    if (static_cast<std::uint8_t>(ch) >= 0x80) return false;
  }
  return true;
}

}  // namespace inkweave::zip
