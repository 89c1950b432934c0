// Small text helpers for names, switches and book facts. Texts are UTF-8;
// "character" means a Unicode character, not a byte.
#pragma once

#include <string>
#include <string_view>

namespace inkweave {

// The text without leading and trailing characters of code 32 and below.
std::string_view TrimBlanks(std::string_view text);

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

// The name without its last extension: everything before the last "."
// (a "/" does not stop the search), unless there is none or it is the first
// character. book.fb2 gives book; .fb2 and a name without a dot stay whole.
std::string StripExtension(std::string_view name);

// The part of the name from its last "." on, upper-cased; empty when the
// name has no ".". A name whose only "." is its first character is its own
// extension.
std::string UpperExtension(std::string_view name);

}  // namespace inkweave
