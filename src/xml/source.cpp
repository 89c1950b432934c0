// What a text's first bytes say about its encoding, and excerpts of its lines
// for parse error messages.
#include <libxml/encoding.h>
#include <libxml/tree.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "base/utf8.h"
#include "sys/codeset.h"
#include "xml/internal.h"

namespace inkweave::xml::detail {

namespace {

// The size is given apart because some prefixes, such as "<\0?\0", hold zero bytes at which a C
// string would end.
bool StartsWith(std::string_view bytes, const char* prefix, std::size_t size) {
  return bytes.size() >= size && std::memcmp(bytes.data(), prefix, size) == 0;
}

// The head of the text as ASCII, one character per code unit, up to the end
// of an XML declaration at most; stops at the first character outside ASCII.
std::string AsciiHead(std::string_view bytes, const SourceForm& form) {
  std::string head;
  std::size_t width = form.Utf16 ? 2 : 1;
  for (std::size_t i = 0; i + width <= bytes.size() && head.size() < 512; i += width) {
    unsigned unit = static_cast<unsigned char>(bytes[i]);
    if (width == 2) {
      unsigned high = static_cast<unsigned char>(bytes[i + 1]);
      // unit holds the first byte of the pair, which is the low half only in little-endian order.
      // The big-endian pair 00 3C gives unit 0 and high 0x3C, and the swap puts them right.
      if (form.BigEndian) std::swap(unit, high);
      if (high != 0) break;
    }
    if (unit == 0 || unit >= 0x80) break;
    head.push_back(static_cast<char>(unit));
    if (head.size() == 2 && head != "<?") break;  // no declaration: nothing more to read
    if (head.size() >= 2 && head.compare(head.size() - 2, 2, "?>") == 0) break;
  }
  return head;
}

// The value of a pseudo-attribute of the declaration, or empty.
std::string DeclarationValue(const std::string& declaration, const char* name) {
  std::size_t i = 5;  // after "<?xml"
  // Reads name, equals sign and quoted value in turn. For version="1.0" encoding="UTF-8" the first
  // round skips version and the second returns UTF-8. Anything out of this form ends the search
  // with an empty result.
  while (i < declaration.size()) {
    while (i < declaration.size() && IsXmlWhiteSpace(declaration[i])) ++i;
    std::size_t nameStart = i;
    while (i < declaration.size() && std::isalpha(static_cast<unsigned char>(declaration[i]))) ++i;
    std::string found = declaration.substr(nameStart, i - nameStart);
    while (i < declaration.size() && IsXmlWhiteSpace(declaration[i])) ++i;
    // At the closing "?>" no letters are read, so found is empty: this is how the search ends when
    // the name is not there.
    if (found.empty() || i >= declaration.size() || declaration[i] != '=') return {};
    ++i;
    while (i < declaration.size() && IsXmlWhiteSpace(declaration[i])) ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return {};
    char quote = declaration[i++];
    std::size_t end = declaration.find(quote, i);
    if (end == std::string::npos) return {};
    if (found == name) return declaration.substr(i, end - i);
    i = end + 1;
  }
  return {};
}

// A UTF-16 line in UTF-8, up to `count` characters; stops at a broken pair.
std::string Utf16Excerpt(std::string_view bytes, int line, bool bigEndian, std::size_t count) {
  auto unitAt = [&](std::size_t i) {
    unsigned a = static_cast<unsigned char>(bytes[i]);
    unsigned b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8) | b : (b << 8) | a;
  };
  std::size_t i = 0;
  if (bytes.size() >= 2 && unitAt(0) == 0xFEFF) i = 2;
  for (int current = 1; current < line && i + 1 < bytes.size(); i += 2) {
    if (unitAt(i) == '\n') ++current;
  }
  std::string out;
  for (std::size_t taken = 0; taken < count && i + 1 < bytes.size(); ++taken) {
    unsigned unit = unitAt(i);
    if (unit == '\n') break;
    // A carriage return ends the line only before a newline or as the last unit; elsewhere it is
    // kept as a character.
    if (unit == '\r' && (i + 3 >= bytes.size() || unitAt(i + 2) == '\n')) break;
    i += 2;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= bytes.size()) break;
      unsigned low = unitAt(i);
      if (low < 0xDC00 || low > 0xDFFF) break;
      i += 2;
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The pair
      // counts as one character of count.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      break;
    }
    AppendUtf8(out, unit);
  }
  return out;
}

// The bytes of a line in an ASCII-compatible encoding, without its line end.
std::string_view ByteLine(std::string_view bytes, int line) {
  std::size_t start = StartsWith(bytes, "\xEF\xBB\xBF", 3) ? 3 : 0;
  for (int current = 1; current < line; ++current) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
  std::size_t end = bytes.find('\n', start);
  std::string_view text = bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

struct HandlerCloser {
  void operator()(xmlCharEncodingHandler* handler) const { xmlCharEncCloseFunc(handler); }
};
struct BufferFree {
  void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

// Converts to UTF-8 what the encoding can read of the bytes; stops at the
// first byte it cannot.
std::string ToUtf8(std::string_view bytes, const std::string& encoding) {
  // UTF-8 goes through as it is, malformed or not; Utf8Prefix later cuts it at the first bad
  // sequence.
  if (xmlParseCharEncoding(encoding.c_str()) == XML_CHAR_ENCODING_UTF8 || bytes.empty()) return std::string(bytes);
  std::unique_ptr<xmlCharEncodingHandler, HandlerCloser> handler(xmlFindCharEncodingHandler(encoding.c_str()));
  if (!handler) return std::string(bytes);
  std::unique_ptr<xmlBuffer, BufferFree> in(xmlBufferCreate());
  std::unique_ptr<xmlBuffer, BufferFree> out(xmlBufferCreate());
  if (!in || !out) return {};
  xmlBufferAdd(in.get(), reinterpret_cast<const xmlChar*>(bytes.data()), static_cast<int>(bytes.size()));
  xmlCharEncInFunc(handler.get(), out.get(), in.get());
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(out.get())),
                     static_cast<std::size_t>(xmlBufferLength(out.get())));
}

}  // namespace

SourceForm ReadSourceForm(std::string_view bytes) {
  SourceForm form;
  // A mark is cut off so that AsciiHead starts at the text itself. Without one, "<?" spread over
  // two-byte units gives UTF-16 away: 3C 00 3F 00 is little-endian, 00 3C 00 3F big-endian. Other
  // texts are taken as one byte per unit.
  if (StartsWith(bytes, "\xEF\xBB\xBF", 3)) {
    form.ByteOrderMark = SourceForm::Mark::Utf8;
    bytes.remove_prefix(3);
  } else if (StartsWith(bytes, "\xFF\xFE", 2)) {
    form.ByteOrderMark = SourceForm::Mark::Utf16LE;
    form.Utf16 = true;
    bytes.remove_prefix(2);
  } else if (StartsWith(bytes, "\xFE\xFF", 2)) {
    form.ByteOrderMark = SourceForm::Mark::Utf16BE;
    form.Utf16 = form.BigEndian = true;
    bytes.remove_prefix(2);
  } else if (StartsWith(bytes, "<\0?\0", 4)) {
    form.Utf16 = true;
  } else if (StartsWith(bytes, "\0<\0?", 4)) {
    form.Utf16 = form.BigEndian = true;
  }
  std::string head = AsciiHead(bytes, form);
  // The white space after "<?xml" is required, so that an instruction such as "<?xml-stylesheet"
  // is not taken for a declaration.
  form.Declaration = head.size() > 5 && head.compare(0, 5, "<?xml") == 0 && IsXmlWhiteSpace(head[5]);
  if (form.Declaration) form.DeclaredEncoding = DeclarationValue(head, "encoding");
  return form;
}

// Gives 0 unless UTF-16 bytes declare an encoding whose name starts with neither UTF nor UCS, such
// as ISO-8859-1; then it gives the line on which the declaration ends, or the next one.
int Utf16DeclaredOtherwise(std::string_view bytes, const SourceForm& form) {
  if (!form.Utf16 || form.DeclaredEncoding.empty()) return 0;
  const std::string family = AsciiUpper(std::string_view(form.DeclaredEncoding).substr(0, 3));
  if (family == "UTF" || family == "UCS") return 0;
  std::size_t at = form.ByteOrderMark == SourceForm::Mark::None ? 0 : 2;
  auto unitAt = [&](std::size_t i) {
    unsigned a = static_cast<unsigned char>(bytes[i]);
    unsigned b = static_cast<unsigned char>(bytes[i + 1]);
    return form.BigEndian ? (a << 8) | b : (b << 8) | a;
  };
  int line = 1;
  unsigned previous = 0;
  for (; at + 1 < bytes.size(); at += 2) {
    unsigned unit = unitAt(at);
    if (unit == '\n') ++line;
    if (previous == '?' && unit == '>') break;
    previous = unit;
  }
  at += 2;
  return at + 1 < bytes.size() && unitAt(at) == '\n' ? line + 1 : line;
}

bool ReadsAsUtf8(const SourceForm& form, const char* forced) {
  // A forced encoding outweighs what the text says of itself. Without either, a text that is not
  // UTF-16 counts as UTF-8, the default of XML.
  if (forced != nullptr && *forced != '\0') return xmlParseCharEncoding(forced) == XML_CHAR_ENCODING_UTF8;
  return !form.Utf16 && (form.DeclaredEncoding.empty() ||
                         xmlParseCharEncoding(form.DeclaredEncoding.c_str()) == XML_CHAR_ENCODING_UTF8);
}

// The sequence is read as libxml2 2.9 reads one: a lead byte with its
// continuation bytes, not overlong; the code point it names must then be one
// that XML allows.
std::optional<std::string> InvalidUtf8Reason(std::string_view bytes, int* line) {
  // Past the end this reads 0, which is no continuation byte, so a sequence cut off by the end
  // fails the tests without reading outside the text.
  auto byte = [&](std::size_t at) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0U; };
  auto continues = [&](std::size_t at) { return (byte(at) & 0xC0) == 0x80; };
  int current = 1;
  // Follows the position as the loop goes on, so a failure leaves the line of the bad sequence; 0
  // remains for empty text.
  if (line != nullptr) *line = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    unsigned c = byte(at);
    if (line != nullptr) *line = current;
    if (c == 0) return "Char 0x0 out of allowed range";
    if (c < 0x80) {
      if (c == '\n') ++current;
      ++at;
      continue;
    }
    std::size_t length = 0;
    char32_t value = 0;
    // A lead byte needs 0x40 set, which turns away a stray continuation byte such as 0x80. length
    // stays 0 for whatever fails.
    if ((c & 0x40) != 0 && c != 0xC0 && continues(at + 1)) {
      if ((c & 0xE0) == 0xC0) {
        length = 2;
        value = ((c & 0x1F) << 6) | (byte(at + 1) & 0x3F);
        // Overlong: C1 81 would give (1 << 6) | 1 = 0x41, which fits in one byte, so it is
        // refused.
        if (value < 0x80) length = 0;
      } else if ((c & 0xF0) == 0xE0 && continues(at + 2)) {
        length = 3;
        value = ((c & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
        if (value < 0x800) length = 0;
      } else if ((c & 0xF8) == 0xF0 && continues(at + 2) && continues(at + 3)) {
        length = 4;
        value =
            ((c & 0x07) << 18) | ((byte(at + 1) & 0x3F) << 12) | ((byte(at + 2) & 0x3F) << 6) | (byte(at + 3) & 0x3F);
        if (value < 0x10000) length = 0;
      }
    }
    // With fewer than four bytes left the sequence is reported as cut, so the message below never
    // prints the zeros that byte gives past the end.
    if (length == 0 && at + 4 > bytes.size()) return kCutSequenceReason;
    char text[80];
    if (length == 0) {
      std::snprintf(text, sizeof text,
                    "Input is not proper UTF-8, indicate encoding ! Bytes: 0x%02X 0x%02X 0x%02X 0x%02X", byte(at),
                    byte(at + 1), byte(at + 2), byte(at + 3));
      return text;
    }
    // The decoding lets surrogates, FFFE, FFFF and values above 0x10FFFF through; XML allows none
    // of them.
    bool allowed = (value < 0xD800) || (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
    if (!allowed) {
      std::snprintf(text, sizeof text, "Char 0x%X out of allowed range", static_cast<unsigned>(value));
      return text;
    }
    at += length;
  }
  return std::nullopt;
}

std::optional<std::string> ConversionFailureReason(std::string_view bytes, const SourceForm& form, const char* forced) {
  bool named = forced != nullptr && *forced != '\0';
  // UTF-8, and UTF-16 without a forced encoding, are not judged here, so nullopt means either that
  // or that no unreadable bytes were found.
  if ((form.Utf16 && !named) || ReadsAsUtf8(form, forced)) return std::nullopt;
  std::string encoding = named ? forced : form.DeclaredEncoding;
  std::optional<std::size_t> at = sys::FirstUnreadableBytes(bytes, encoding);
  if (!at) return std::nullopt;
  auto byte = [&](std::size_t k) { return *at + k < bytes.size() ? static_cast<unsigned char>(bytes[*at + k]) : 0U; };
  char text[96];
  std::snprintf(text, sizeof text, "input conversion failed due to input error, bytes 0x%02X 0x%02X 0x%02X 0x%02X",
                byte(0), byte(1), byte(2), byte(3));
  return text;
}

// count is in characters: for a three-byte character and count 1 the result has 3 bytes. A
// malformed or cut sequence ends the result, so no half character gets out.
std::string Utf8Prefix(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
    std::size_t length = WellFormedUtf8Length(text, at);
    if (length == 0) break;
    at += length;
  }
  return std::string(text.substr(0, at));
}

std::string LineExcerpt(std::string_view bytes, int line, const SourceForm& form, const char* forced,
                        std::size_t count) {
  if (line < 1) line = 1;
  bool named = forced != nullptr && *forced != '\0';
  if (form.Utf16 && !named) return Utf16Excerpt(bytes, line, form.BigEndian, count);
  std::string encoding = named ? forced : form.DeclaredEncoding.empty() ? "UTF-8" : form.DeclaredEncoding;
  // Enough bytes for `count` characters in any encoding a book uses.
  std::string_view text = ByteLine(bytes, line).substr(0, count * 4);
  // The byte limit above may fall inside a character, and Utf8Prefix drops such a rest. With count
  // 80, up to 320 bytes of an ASCII line arrive here and 80 remain.
  return Utf8Prefix(ToUtf8(text, encoding), count);
}

}  // namespace inkweave::xml::detail
