// What a text's first bytes say about its encoding, and excerpts of its lines
// for parse error messages.
#include <libxml/encoding.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <utility>

#include "base/utf8.h"
#include "xml/internal.h"

namespace inkweave::xml::detail {

namespace {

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

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of a pseudo-attribute of the declaration, or empty.
std::string DeclarationValue(const std::string& declaration, const char* name) {
  std::size_t i = 5;  // after "<?xml"
  while (i < declaration.size()) {
    while (i < declaration.size() && IsXmlBlank(declaration[i])) ++i;
    std::size_t nameStart = i;
    while (i < declaration.size() && std::isalpha(static_cast<unsigned char>(declaration[i]))) ++i;
    std::string found = declaration.substr(nameStart, i - nameStart);
    while (i < declaration.size() && IsXmlBlank(declaration[i])) ++i;
    if (found.empty() || i >= declaration.size() || declaration[i] != '=') return {};
    ++i;
    while (i < declaration.size() && IsXmlBlank(declaration[i])) ++i;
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
    if (unit == '\r' && (i + 3 >= bytes.size() || unitAt(i + 2) == '\n')) break;
    i += 2;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= bytes.size()) break;
      unsigned low = unitAt(i);
      if (low < 0xDC00 || low > 0xDFFF) break;
      i += 2;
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
  form.Declaration = head.size() > 5 && head.compare(0, 5, "<?xml") == 0 && IsXmlBlank(head[5]);
  if (form.Declaration) form.DeclaredEncoding = DeclarationValue(head, "encoding");
  return form;
}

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
  return Utf8Prefix(ToUtf8(text, encoding), count);
}

}  // namespace inkweave::xml::detail
