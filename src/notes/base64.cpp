/*
 * Turns bytes into base64 text and back, six bits to a character. The encoder indexes the alphabet
 * directly and the decoder uses an inverse table built from it at compile time, so the two
 * directions cannot disagree. No state is kept between calls.
 */
#include "notes/base64.h"

#include <array>
#include <cstdint>

namespace inkweave::notes {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int kNotInAlphabet = -1;

// Marks all 256 byte values as outside the alphabet, then gives the 64 characters their positions:
// 'A' becomes 0, 'a' 26.
constexpr std::array<int, 256> MakeDecodeTable() {
  std::array<int, 256> table{};
  for (int& entry : table) entry = kNotInAlphabet;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

constexpr std::array<int, 256> kDecodeTable = MakeDecodeTable();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                          static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += kAlphabet[group >> 6 & 63];
    text += kAlphabet[group & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The absent low bytes stay zero: the single byte "M" (0x4D) gives the values 19 and 16, hence
    // "TQ==".
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
    text += '=';
  }
  return text;
}

std::string Base64Decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t group = 0;
  int filled = 0;  // characters in the current group
  for (char c : text) {
    if (c == '=') break;
    // Where char is signed, a byte above 0x7F would be a negative index without the cast.
    int value = kDecodeTable[static_cast<unsigned char>(c)];
    if (value == kNotInAlphabet) continue;
    group = group << 6 | static_cast<std::uint32_t>(value);
    if (++filled == 4) {
      bytes += static_cast<char>(group >> 16 & 0xFF);
      bytes += static_cast<char>(group >> 8 & 0xFF);
      bytes += static_cast<char>(group & 0xFF);
      group = 0;
      filled = 0;
    }
  }
  // Two characters hold one whole byte, three hold two.
  if (filled == 2) {
    // The low 4 of the 12 bits are padding: "TQ" makes 19 * 64 + 16 = 1232, and 1232 >> 4 is 77,
    // "M".
    bytes += static_cast<char>(group >> 4 & 0xFF);
  } else if (filled == 3) {
    bytes += static_cast<char>(group >> 10 & 0xFF);
    bytes += static_cast<char>(group >> 2 & 0xFF);
  }
  return bytes;
}

}  // namespace inkweave::notes
