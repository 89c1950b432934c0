/*
 * Folds a name one character at a time: an all-ASCII name is simply lower-cased, a well-formed
 * sequence goes through ICU's folding, and a malformed byte is copied as it is.
 */
#include "base/name_case.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "base/ascii.h"
#include "base/utf8.h"

namespace inkweave {

std::string FoldNameCase(std::string_view name) {
  if (IsAscii(name)) return AsciiLower(name);  // most names take this path
  std::string folded;
  folded.reserve(name.size());
  const auto* data = reinterpret_cast<const std::uint8_t*>(name.data());
  std::size_t at = 0;
  while (at < name.size()) {
    const std::size_t length = WellFormedUtf8Length(name, at);
    if (length == 0) {
      folded.push_back(name[at++]);
      continue;
    }
    UChar32 c = 0;
    std::size_t next = at;
    // This macro does not check its input; it relies on WellFormedUtf8Length having accepted the
    // sequence.
    U8_NEXT_UNSAFE(data, next, c);
    AppendUtf8(folded, static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT)));
    at += length;
  }
  return folded;
}

}  // namespace inkweave
