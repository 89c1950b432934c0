#include "sys/codeset.h"

#include "base/code_sets.h"

namespace inkweave::sys {

// The console takes the program's texts as UTF-16 (sys/console.h), and a
// file or a pipe as UTF-8: nothing is converted before.
std::string LocaleCodeSet() { return "UTF-8"; }

struct TextEncoder::Converter {};

TextEncoder::TextEncoder(std::string_view) {}

TextEncoder::~TextEncoder() = default;
TextEncoder::TextEncoder(TextEncoder&&) noexcept = default;
TextEncoder& TextEncoder::operator=(TextEncoder&&) noexcept = default;

std::string TextEncoder::Encode(std::string_view utf8) const { return std::string(utf8); }

std::optional<std::size_t> FirstUnreadableBytes(std::string_view text, const std::string& codeSet) {
  // The same tables the XML layer reads books by, so that both find the
  // same byte.
  const EightBitCodeSet* set = EightBitCodeSet::Named(codeSet);
  if (set == nullptr) return std::nullopt;
  return set->FirstUndefinedByte(text);
}

}  // namespace inkweave::sys
