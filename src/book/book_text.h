// Small text helpers for the book facts and the output names. Texts are
// UTF-8; "character" means a Unicode character, not a byte.
#pragma once

#include <string>
#include <string_view>

namespace inkweave {

// The text without leading and trailing characters of code 32 and below.
std::string TrimBlanks(std::string_view text);

// The first character of the text (all the bytes of its UTF-8 sequence);
// empty for an empty text.
std::string_view FirstCharacter(std::string_view text);

// The text with the ASCII letters A to Z lower-cased and every other byte
// kept, so that positions in it do not move.
std::string AsciiLower(std::string_view text);

}  // namespace inkweave
