// The code set the user's terminal speaks, as the locale says, and the
// conversion of the program's UTF-8 texts into it; a check of a text in a
// named code set.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace inkweave::sys {

// The code set of the locale the environment names (LC_ALL, LC_CTYPE,
// LANG), as the C library spells it: "UTF-8", "KOI8-R", "ANSI_X3.4-1968"...
// Only the character type is looked at, and the process's own locale stays
// "C": system messages keep their English wording.
std::string LocaleCodeSet();

// Where text in the named code set first fails to read as UTF-8: the offset
// of the first bytes that are no character of the code set. nullopt when the
// whole text converts, when it only ends within a character, or when the
// system does not know the code set.
std::optional<std::size_t> FirstUnreadableBytes(std::string_view text, const std::string& codeSet);

// Converts UTF-8 text into one of the 8-bit Cyrillic code sets (KOI8-R,
// KOI8-U, CP1251, CP866, ISO-8859-5); a character the code set cannot hold
// becomes "?". For any other code set (UTF-8, the C locale's ASCII...) the
// text is left as it is. Not for use by two threads at once.
class TextEncoder {
 public:
  explicit TextEncoder(std::string_view codeSet = "UTF-8");
  ~TextEncoder();
  TextEncoder(TextEncoder&&) noexcept;
  TextEncoder& operator=(TextEncoder&&) noexcept;

  std::string Encode(std::string_view utf8) const;
  // Whether texts are converted at all.
  bool Converts() const { return converter_ != nullptr; }

 private:
  struct Converter;
  std::unique_ptr<Converter> converter_;
};

}  // namespace inkweave::sys
