// ASCII case: the letters A to Z and a to z only, every other byte kept, so
// that positions in a UTF-8 text do not move. For names of encodings and code
// sets, switches and file-name extensions; texts of books fold with ICU.
#pragma once

#include <string>
#include <string_view>

namespace inkweave {

inline std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

inline std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace inkweave
