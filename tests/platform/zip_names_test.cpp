/*
 * Checks the conversion of names between CP866 and UTF-8 against the system's iconv, byte by byte
 * in both directions. Then whole names are tried, some of which have no CP866 form or are broken
 * UTF-8 and must give no value. The UTF-8 check is tested apart from the conversion, since valid
 * text need not fit CP866.
 */
#include "platform/zip_names.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace inkweave::zip {
namespace {

// glibc's converter is the reference for the table.
std::string Iconv(const char* to, const char* from, const std::string& text) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // Four bytes of room for each input byte are enough both ways: a UTF-8 character takes at most
  // four.
  std::string in = text, out(text.size() * 4 + 4, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  EXPECT_NE(result, static_cast<size_t>(-1)) << "iconv failed";
  // iconv lowers outLeft by what it wrote, so the difference is the length of the result.
  out.resize(out.size() - outLeft);
  return out;
}

// Byte 0x80, for one, is the Cyrillic capital А, in UTF-8 the bytes D0 90, and must come back as
// 0x80.
TEST(ZipNames, EveryCp866ByteMatchesTheSystemConverterBothWays) {
  for (int byte = 0x01; byte <= 0xFF; ++byte) {
    std::string one(1, static_cast<char>(byte));
    std::string expected = Iconv("UTF-8", "CP866", one);
    EXPECT_EQ(Cp866ToUtf8(one), expected) << "byte " << byte;
    EXPECT_EQ(Utf8ToCp866(expected), one) << "byte " << byte;
  }
}

TEST(ZipNames, TextWithoutACp866FormOrBrokenUtf8HasNoCp866Bytes) {
  struct Case {
    const char* text;
    bool encodable;
  } cases[] = {
      {"Война и мир.fb2", true},
      {"Ёлка №5.fb2", true},
      {"Müller.fb2", false},       // ü is not in CP866
      {"Ελληνικά.fb2", false},
      {"\xD0", false},             // cut-off sequence
      {"\xC0\xAF.fb2", false},     // overlong "/"
      {"\xED\xA0\x80.fb2", false}, // a surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp866(c.text).has_value(), c.encodable) << c.text;
    if (c.encodable) {
      EXPECT_EQ(*Utf8ToCp866(c.text), Iconv("CP866", "UTF-8", c.text));
    }
  }
  // A four-byte character is valid UTF-8 though CP866 has no place for it.
  EXPECT_TRUE(IsValidUtf8("Книга \xF0\x9F\x93\x96"));
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
}

}  // namespace
}  // namespace inkweave::zip
