// Small text helpers for the book facts and the output names. Texts are
// UTF-8; "character" means a Unicode character, not a byte.
#pragma once

#include <string>
#include <string_view>

namespace inkweave {

// The text without leading and trailing characters of code 32 and below.
std::string TrimBlanks(std::string_view text);

// The text with every run of characters of code 32 and below (blanks, tabs,
// line breaks) made one blank, and trimmed: "\n  Anton  Chekhov\n" reads
// "Anton Chekhov".
std::string CollapseBlanks(std::string_view text);

// The longest beginning of the text that has at most maxBytes bytes and does
// not cut a UTF-8 sequence in two.
std::string_view CutToBytes(std::string_view text, std::size_t maxBytes);

// The first character of the text (all the bytes of its UTF-8 sequence);
// empty for an empty text.
std::string_view FirstCharacter(std::string_view text);

// The text with the ASCII letters A to Z lower-cased and every other byte
// kept, so that positions in it do not move.
std::string AsciiLower(std::string_view text);

}  // namespace inkweave
