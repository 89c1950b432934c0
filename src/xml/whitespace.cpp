// The whitespace rule applied as a document is read: a text node that holds
// only blanks is layout between block elements and goes, except inside the
// elements where a blank separates words ("<emphasis>one</emphasis>
// <strong>two</strong>" must keep its blank).
#include <array>

#include "xml/internal.h"

namespace inkweave::xml::detail {

bool KeepsBlankText(std::string_view parentLocalName) {
  static constexpr std::array<std::string_view, 14> kInline = {
      "p",        "v",     "subtitle", "text-author",   "td",  "th",  "strong",
      "emphasis", "style", "a",        "strikethrough", "sub", "sup", "code"};
  for (std::string_view kept : kInline) {
    if (parentLocalName == kept) return true;
  }
  return false;
}

bool IsBlank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

}  // namespace inkweave::xml::detail
