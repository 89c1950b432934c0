/*
 * Trims, collapses and cuts UTF-8 text; a returned string_view points into the caller's text,
 * which must outlive it.
 */
#include "core/text.h"

#include "base/ascii.h"
#include "base/utf8.h"

namespace inkweave {

namespace {

// A space, or a control character of code below it (tab, line break...):
// the characters that trimming and collapsing treat as blanks.
bool IsSpaceOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  std::size_t first = 0;
  std::size_t end = text.size();
  while (first < end && IsSpaceOrControl(text[first])) ++first;
  while (end > first && IsSpaceOrControl(text[end - 1])) --end;
  return text.substr(first, end - first);
}

std::string CollapseBlanks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  bool blankPending = false;
  for (char c : text) {
    if (IsSpaceOrControl(c)) {
      // Blanks before the first kept character set nothing, and those at the end are never
      // written: " a \t b " gives "a b".
      blankPending = !result.empty();
      continue;
    }
    if (blankPending) result.push_back(' ');
    blankPending = false;
    result.push_back(c);
  }
  return result;
}

std::string_view CutToBytes(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[end] is the first byte cut off; while it continues a character, the cut moves back to
  // that character's start: "aé", 3 bytes, cut to 2 gives "a".
  std::size_t end = maxBytes;
  while (end > 0 && IsUtf8Continuation(text[end])) --end;
  return text.substr(0, end);
}

std::string_view FirstCharacter(std::string_view text) {
  if (text.empty()) return text;
  return text.substr(0, Utf8CharacterLength(text, 0));
}

std::string StripExtension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A leading dot starts no extension here: ".a" stays whole, "a.b.c" becomes "a.b".
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string UpperExtension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // Unlike in StripExtension, a leading dot counts: ".txt" gives ".TXT", dot included.
  return dot == std::string_view::npos ? std::string() : AsciiUpper(name.substr(dot));
}

}  // namespace inkweave
