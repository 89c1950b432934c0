// Tests on UTF-8 byte strings.
#pragma once

#include <string_view>

namespace inkweave {

// Well-formed UTF-8 as a whole: shortest forms, no surrogates, at most U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Every byte is below 0x80.
bool IsAscii(std::string_view text);

}  // namespace inkweave
