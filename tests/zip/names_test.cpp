/*
 * Checks the CP866 decoder against iconv one byte at a time, and the UTF-8 validity test against
 * hand-picked sequences.
 */
#include "zip/names.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace inkweave::zip {
namespace {

// glibc's converter is the reference for the table.
std::string Iconv(const char* to, const char* from, const std::string& text) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // Four bytes for each input byte is the most UTF-8 needs for a character. The input is copied
  // because iconv takes a pointer to non-const.
  std::string in = text, out(text.size() * 4 + 4, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  EXPECT_NE(result, static_cast<size_t>(-1)) << "iconv failed";
  // iconv lowers outLeft as it writes: for the byte 0x80 the buffer is 8, 6 stay unused and 2 are
  // kept.
  out.resize(out.size() - outLeft);
  return out;
}

TEST(ZipNames, EveryCp866ByteMatchesTheSystemConverter) {
  for (int byte = 0x01; byte <= 0xFF; ++byte) {
    std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(Cp866ToUtf8(one), Iconv("UTF-8", "CP866", one)) << "byte " << byte;
  }
}

TEST(ZipNames, BrokenUtf8IsNotValid) {
  for (const char* broken : {"\xD0", "\xC0\xAF.fb2", "\xED\xA0\x80.fb2"}) {  // cut off, overlong, a surrogate
    EXPECT_FALSE(IsValidUtf8(broken)) << broken;
  }
  EXPECT_TRUE(IsValidUtf8("Книга \xF0\x9F\x93\x96"));
  // These bytes would decode to U+110000, the first value out of range.
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
}

}  // namespace
}  // namespace inkweave::zip
