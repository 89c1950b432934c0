#include "book/book_text.h"

namespace inkweave {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The length of the UTF-8 sequence that starts with this byte; 1 for a byte
// that cannot start one, so that a damaged text still moves on.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

std::string TrimBlanks(std::string_view text) {
  std::size_t first = 0;
  std::size_t end = text.size();
  while (first < end && IsBlank(text[first])) ++first;
  while (end > first && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(first, end - first));
}

std::string CollapseBlanks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  bool blankPending = false;
  for (char c : text) {
    if (IsBlank(c)) {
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
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // a continuation byte
  return text.substr(0, end);
}

std::string_view FirstCharacter(std::string_view text) {
  if (text.empty()) return text;
  std::size_t length = SequenceLength(static_cast<unsigned char>(text.front()));
  return text.substr(0, length);  // substr clamps a sequence cut short
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace inkweave
