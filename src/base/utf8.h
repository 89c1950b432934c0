// Tests on UTF-8 byte strings, and writing code points in UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace inkweave {

// Well-formed UTF-8 as a whole: shortest forms, no surrogates, at most U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Every byte is below 0x80.
bool IsAscii(std::string_view text);

// The number of bytes of the character that starts at text[at]: its whole
// sequence, or for malformed bytes as many as make up the bad sequence (at
// least one), so that a walk over damaged text still moves on.
std::size_t Utf8CharacterLength(std::string_view text, std::size_t at);

// The number of bytes of the well-formed character that starts at text[at],
// or 0 when the bytes there are not one.
std::size_t WellFormedUtf8Length(std::string_view text, std::size_t at);

// A byte that continues a UTF-8 sequence (10xxxxxx) rather than starting one.
inline bool IsUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Appends the code point in UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace inkweave
