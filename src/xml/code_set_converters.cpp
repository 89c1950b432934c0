#include <libxml/encoding.h>
#include <libxml/xmlversion.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/code_sets.h"
#include "base/utf8.h"
#include "xml/internal.h"

namespace inkweave::xml::detail {

#if defined(LIBXML_ICONV_ENABLED)

// libxml2 asks iconv for every code set it has no table of its own for.
void RegisterCodeSetConverters() {}

#else

namespace {

// The sets by their own names, in the order of the converters below.
constexpr std::string_view kSetNames[] = {"CP1251", "KOI8-R", "KOI8-U", "IBM866", "ISO-8859-5", "CP1252", "ISO-8859-1"};

// libxml2 gives a converter no context of its own: one pair of functions a
// set, told apart by N.
template <std::size_t N>
struct Converter {
  static const EightBitCodeSet& Set() {
    static const EightBitCodeSet* set = EightBitCodeSet::Named(kSetNames[N]);
    return *set;
  }

  // The set's bytes into UTF-8; stops before a byte that is no character
  // (an input error, as iconv reports it) or where out is full (which
  // libxml2 2.14 and later are told, to give more room).
  static int Read(unsigned char* out, int* outLength, const unsigned char* in, int* inLength) {
    const EightBitCodeSet& set = Set();
    int read = 0;
    int written = 0;
    int result = 0;
    std::string utf8;
    for (; read < *inLength; ++read) {
      const char32_t character = set.Decode(in[read]);
      if (character == 0 && in[read] != 0) {
        result = XML_ENC_ERR_INPUT;
        break;
      }
      utf8.clear();
      AppendUtf8(utf8, character);
      if (written + static_cast<int>(utf8.size()) > *outLength) {
        result = XML_ENC_ERR_SPACE;
        break;
      }
      for (char byte : utf8) out[written++] = static_cast<unsigned char>(byte);
    }
    *inLength = read;
    *outLength = written;
    return result != 0 ? result : written;
  }

  // UTF-8 into the set's bytes; stops before a character the set lacks (for
  // libxml2 to write as a character reference), before a character cut off
  // at the end of in, or where out is full.
  static int Write(unsigned char* out, int* outLength, const unsigned char* in, int* inLength) {
    const EightBitCodeSet& set = Set();
    const std::string_view text(reinterpret_cast<const char*>(in), static_cast<std::size_t>(*inLength));
    std::size_t read = 0;
    int written = 0;
    int result = 0;
    while (read < text.size()) {
      if (written == *outLength) {
        result = XML_ENC_ERR_SPACE;
        break;
      }
      const std::size_t length = WellFormedUtf8Length(text, read);
      if (length == 0) {
        // Cut off at the end: the rest comes with the next piece.
        if (CutOff(text.substr(read))) break;
        result = XML_ENC_ERR_INPUT;
        break;
      }
      const std::optional<unsigned char> byte = set.Encode(DecodeUtf8(text.substr(read, length)));
      if (!byte) {
        result = XML_ENC_ERR_INPUT;
        break;
      }
      out[written++] = *byte;
      read += length;
    }
    *inLength = static_cast<int>(read);
    *outLength = written;
    return result != 0 ? result : written;
  }

  // The text is the start of a character whose other bytes are still to come.
  static bool CutOff(std::string_view rest) {
    const auto lead = static_cast<unsigned char>(rest[0]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || rest.size() >= length) return false;
    for (std::size_t i = 1; i < rest.size(); ++i) {
      if (!IsUtf8Continuation(rest[i])) return false;
    }
    return true;
  }

  static char32_t DecodeUtf8(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
    switch (bytes.size()) {
      case 1: return byte(0);
      case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
      case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
      default: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
  }
};

template <std::size_t... N>
void RegisterEach(std::index_sequence<N...>) {
  using Functions = std::pair<xmlCharEncodingInputFunc, xmlCharEncodingOutputFunc>;
  const Functions functions[] = {{&Converter<N>::Read, &Converter<N>::Write}...};
  for (std::string_view name : EightBitCodeSet::AllNames()) {
    const EightBitCodeSet* set = EightBitCodeSet::Named(name);
    for (std::size_t i = 0; i < sizeof...(N); ++i) {
      if (set->Name() != kSetNames[i]) continue;
      const std::string spelled(name);
      // The only way libxml2 2.9 to 2.15 all take a converter for every
      // parser; it is called once, before any parser exists.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      xmlNewCharEncodingHandler(spelled.c_str(), functions[i].first, functions[i].second);
#pragma GCC diagnostic pop
    }
  }
}

}  // namespace

// libxml2 built without iconv knows few 8-bit code sets: the ones books are
// written in are converted by the tables that read them as iconv does. A
// name libxml2 knows itself (ISO-8859-1, windows-1252...) stays its own.
void RegisterCodeSetConverters() { RegisterEach(std::make_index_sequence<std::size(kSetNames)>()); }

#endif

}  // namespace inkweave::xml::detail
