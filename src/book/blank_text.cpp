/*
 * Looks the parent's name up in a fixed list by exact comparison, letter case included, so "p" is
 * found and "P" is not.
 */
#include "book/blank_text.h"

#include <array>

namespace inkweave {

bool KeepsBlankText(std::string_view parentLocalName) {
  static constexpr std::array<std::string_view, 14> kInline = {
      "p",        "v",     "subtitle", "text-author",   "td",  "th",  "strong",
      "emphasis", "style", "a",        "strikethrough", "sub", "sup", "code"};
  for (std::string_view kept : kInline) {
    if (parentLocalName == kept) return true;
  }
  return false;
}

}  // namespace inkweave
