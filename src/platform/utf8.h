// Tests on UTF-8 byte strings, and writing code points in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace inkweave {

// Well-formed UTF-8 as a whole: shortest forms, no surrogates, at most U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Every byte is below 0x80.
bool IsAscii(std::string_view text);

// Appends the code point in UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace inkweave
