#include "sys/codeset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/ascii.h"
#include "base/utf8.h"

namespace inkweave::sys {

namespace {

// The 8-bit Cyrillic code sets a Linux terminal may be set to, under the
// names the C library gives them, and the name iconv takes.
struct CyrillicCodeSet {
  const char* LocaleName;
  const char* IconvName;
};
constexpr CyrillicCodeSet kCyrillicCodeSets[] = {
    {"KOI8-R", "KOI8-R"}, {"KOI8-U", "KOI8-U"}, {"CP1251", "CP1251"},         {"WINDOWS-1251", "CP1251"},
    {"CP866", "CP866"},   {"IBM866", "CP866"},  {"ISO-8859-5", "ISO-8859-5"}, {"ISO8859-5", "ISO-8859-5"},
};

const char* IconvNameOf(std::string_view codeSet) {
  const std::string upper = AsciiUpper(codeSet);
  for (const CyrillicCodeSet& known : kCyrillicCodeSets) {
    if (upper == known.LocaleName) return known.IconvName;
  }
  return nullptr;
}

}  // namespace

std::string LocaleCodeSet() {
  const char* current = ::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  std::string codeSet = "ANSI_X3.4-1968";
  if (::setlocale(LC_CTYPE, "") != nullptr) codeSet = ::nl_langinfo(CODESET);
  ::setlocale(LC_CTYPE, saved.c_str());
  return codeSet;
}

struct TextEncoder::Converter {
  iconv_t Handle;
  ~Converter() { ::iconv_close(Handle); }
};

TextEncoder::TextEncoder(std::string_view codeSet) {
  const char* name = IconvNameOf(codeSet);
  if (name == nullptr) return;
  iconv_t handle = ::iconv_open(name, "UTF-8");
  // How iconv_open reports a failure.
  const auto failed = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  if (handle != failed) converter_.reset(new Converter{handle});
}

TextEncoder::~TextEncoder() = default;
TextEncoder::TextEncoder(TextEncoder&&) noexcept = default;
TextEncoder& TextEncoder::operator=(TextEncoder&&) noexcept = default;

std::string TextEncoder::Encode(std::string_view utf8) const {
  if (!converter_) return std::string(utf8);
  std::string out(utf8.size(), '\0');  // never longer in an 8-bit code set
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  ::iconv(converter_->Handle, nullptr, nullptr, nullptr, nullptr);
  while (inLeft > 0) {
    if (::iconv(converter_->Handle, &in, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1)) break;
    if (errno != EILSEQ && errno != EINVAL) break;
    // A character the code set cannot hold, or bytes that are not UTF-8:
    // one "?" for the whole sequence.
    std::size_t skip = 1;
    while (skip < inLeft && IsUtf8Continuation(in[skip])) ++skip;
    in += skip;
    inLeft -= skip;
    *to++ = '?';
    --outLeft;
  }
  out.resize(out.size() - outLeft);
  return out;
}

std::optional<std::size_t> FirstUnreadableBytes(std::string_view text, const std::string& codeSet) {
  iconv_t converter = ::iconv_open("UTF-8", codeSet.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;  // NOLINT(performance-no-int-to-ptr)
  char* in = const_cast<char*>(text.data());                            // iconv's signature; the bytes are only read
  std::size_t left = text.size();
  char buffer[4096];
  std::optional<std::size_t> unreadable;
  while (left > 0) {
    char* out = buffer;
    std::size_t room = sizeof buffer;
    if (::iconv(converter, &in, &left, &out, &room) != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (errno == EILSEQ) unreadable = text.size() - left;
    break;
  }
  ::iconv_close(converter);
  return unreadable;
}

}  // namespace inkweave::sys
