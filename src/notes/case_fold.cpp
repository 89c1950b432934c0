/*
 * Folds letter case through ICU, which works on UTF-16: the text is converted, folded and
 * converted back. ASCII skips that route, and a failure that is checked along it returns the input
 * unchanged.
 */
#include "notes/case_fold.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

#include "base/ascii.h"

namespace inkweave::notes {

std::string FoldCase(std::string_view utf8) {
  if (IsAscii(utf8)) {
    // Full folding of ASCII is plain lower-casing; most keys take this path.
    return AsciiLower(utf8);
  }
  // ICU counts lengths in int32. UTF-16 needs no more units than UTF-8 has bytes, so under this
  // limit three times the length plus one still fits.
  if (utf8.size() > INT32_MAX / 4 || !IsValidUtf8(utf8)) return std::string(utf8);

  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length16 = 0;
  u_strFromUTF8(nullptr, 0, &length16, utf8.data(), static_cast<std::int32_t>(utf8.size()), &status);
  // The measuring call has no buffer and so reports an overflow; ICU functions do nothing when
  // handed a failed status, so it must be cleared first.
  status = U_ZERO_ERROR;
  std::vector<UChar> text(static_cast<std::size_t>(length16) + 1);
  u_strFromUTF8(text.data(), static_cast<std::int32_t>(text.size()), &length16, utf8.data(),
                static_cast<std::int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return std::string(utf8);

  // Full folding may lengthen the text (up to three units per unit).
  std::vector<UChar> folded(static_cast<std::size_t>(length16) * 3 + 1);
  std::int32_t foldedLength = u_strFoldCase(folded.data(), static_cast<std::int32_t>(folded.size()), text.data(),
                                            length16, U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return std::string(utf8);

  std::int32_t length8 = 0;
  u_strToUTF8(nullptr, 0, &length8, folded.data(), foldedLength, &status);
  status = U_ZERO_ERROR;
  std::string result(static_cast<std::size_t>(length8), '\0');
  // The buffer has no room for a terminator, which ICU reports as a warning, not a failure.
  u_strToUTF8(result.data(), length8, &length8, folded.data(), foldedLength, &status);
  if (U_FAILURE(status)) return std::string(utf8);
  return result;
}

}  // namespace inkweave::notes
