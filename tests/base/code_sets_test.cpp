/*
 * Checks the 8-bit code sets in both directions, bytes to characters with Decode and characters to
 * bytes with Encode, and the names by which Named finds a set. Chosen bytes pin down single table
 * entries, loops over bytes 1 to 255 test the round trip, and under glibc iconv serves as a second
 * opinion. A character of 0 stands for an undefined byte throughout, so byte 0 stays out of the
 * loops: its own character would look the same.
 */
#include "base/code_sets.h"

#include <gtest/gtest.h>

#include <string>

#if defined(__GLIBC__)
#include <iconv.h>
#endif

namespace inkweave {
namespace {

struct ByteCase {
  const char* Set;
  unsigned char Byte;
  char32_t Character;  // 0: no character
};

// Where Windows' own code pages read a byte otherwise than the GNU C
// library, the tables read it as the Linux build does; and one letter of
// each set to show the table is the right one.
const ByteCase kBytes[] = {
    {"CP1251", 0x98, 0},          {"CP1251", 0xC0, U'\u0410'},  {"CP1251", 0xB8, U'\u0451'},
    {"CP1252", 0x81, 0},          {"CP1252", 0x8D, 0},          {"CP1252", 0x8F, 0},
    {"CP1252", 0x90, 0},          {"CP1252", 0x9D, 0},          {"CP1252", 0x80, U'\u20AC'},
    {"KOI8-U", 0xAE, U'\u255D'},  {"KOI8-U", 0xBE, U'\u256C'},  {"KOI8-U", 0xA4, U'\u0454'},
    {"KOI8-R", 0xC1, U'\u0430'},  {"IBM866", 0x80, U'\u0410'},  {"IBM866", 0xF1, U'\u0451'},
    {"ISO-8859-5", 0xB0, U'\u0410'}, {"ISO-8859-1", 0xE9, U'\u00E9'}, {"ISO-8859-1", 0x80, U'\u0080'},
};

TEST(EightBitCodeSets, ReadEachByteAsTheLinuxBuildDoes) {
  for (const ByteCase& c : kBytes) {
    const EightBitCodeSet* set = EightBitCodeSet::Named(c.Set);
    ASSERT_NE(set, nullptr) << c.Set;
    EXPECT_EQ(set->Decode(c.Byte), c.Character) << c.Set << " byte " << int(c.Byte);
    if (c.Character == 0) {
      // The undefined byte follows "ab", so its offset, counted from 0, is 2.
      EXPECT_EQ(set->FirstUndefinedByte(std::string("ab") + char(c.Byte) + "c"), 2U) << c.Set;
    } else {
      EXPECT_EQ(set->Encode(c.Character), c.Byte) << c.Set;
    }
  }
}

TEST(EightBitCodeSets, TakeTheNamesIconvTakesAndNoOthers) {
  const std::pair<const char*, const char*> known[] = {
      {"windows-1251", "CP1251"}, {"Ms-Cyrl", "CP1251"},    {"koi8r", "KOI8-R"},
      {"cp866", "IBM866"},        {"866", "IBM866"},         {"cyrillic", "ISO-8859-5"},
      {"latin1", "ISO-8859-1"},   {"MS-ANSI", "CP1252"},    {"koi8-u", "KOI8-U"},
  };
  for (const auto& [name, set] : known) {
    ASSERT_NE(EightBitCodeSet::Named(name), nullptr) << name;
    EXPECT_EQ(EightBitCodeSet::Named(name)->Name(), set) << name;
  }
  // Near misses: the whole name has to match, so a trailing blank or "x" is refused, and so is
  // "koi8_r" although "koi8r" is known.
  for (const char* unknown : {"x-mac-cyrillic", "koi8_r", "windows-1251x", "cp1251 ", "UTF-8", ""}) {
    EXPECT_EQ(EightBitCodeSet::Named(unknown), nullptr) << unknown;
  }
  for (std::string_view name : EightBitCodeSet::AllNames()) {
    EXPECT_NE(EightBitCodeSet::Named(name), nullptr) << name;
  }
}

TEST(EightBitCodeSets, WriteEveryCharacterBackAsItsByteAndNothingElse) {
  for (std::string_view name : {"CP1251", "KOI8-R", "KOI8-U", "IBM866", "ISO-8859-5", "CP1252", "ISO-8859-1"}) {
    const EightBitCodeSet& set = *EightBitCodeSet::Named(name);
    for (int byte = 1; byte < 256; ++byte) {
      const char32_t character = set.Decode(static_cast<unsigned char>(byte));
      if (character != 0) {
        // Two bytes sharing one character would fail here, as Encode can give back only one of
        // them.
        EXPECT_EQ(set.Encode(character), byte) << name << " byte " << byte;
      }
    }
    EXPECT_FALSE(set.Encode(U'\u4E2D').has_value()) << name;
  }
  // Characters must not pass through by number: U+00E9 is byte 0xE9 in ISO-8859-1 but absent from
  // CP1251, and U+0098 has the number of CP1251's undefined byte 0x98.
  EXPECT_FALSE(EightBitCodeSet::Named("CP1251")->Encode(U'\u00E9').has_value());
  EXPECT_FALSE(EightBitCodeSet::Named("CP1251")->Encode(U'\u0098').has_value());
}

#if defined(__GLIBC__)
// The tables were taken from iconv: this machine's iconv still agrees on
// every byte of every name.
TEST(EightBitCodeSets, AgreeWithIconvOnEveryByte) {
  for (std::string_view name : EightBitCodeSet::AllNames()) {
    const EightBitCodeSet& set = *EightBitCodeSet::Named(name);
    iconv_t converter = iconv_open("UTF-32LE", std::string(name).c_str());
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1)) << name;  // NOLINT(performance-no-int-to-ptr)
    for (int byte = 1; byte < 256; ++byte) {
      char in = static_cast<char>(byte);
      char* from = &in;
      std::size_t fromLeft = 1;
      unsigned char out[4] = {};
      char* to = reinterpret_cast<char*>(out);
      std::size_t toLeft = sizeof out;
      // Puts the converter back in its initial state, so that a byte it refused cannot affect the
      // next one.
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
      const bool read = iconv(converter, &from, &fromLeft, &to, &toLeft) != static_cast<std::size_t>(-1);
      // Joins the bytes lowest first, as UTF-32LE lays them out: CP1251's 0xC0 gives 10 04 00 00,
      // hence U+0410. A refused byte becomes 0, to match Decode.
      const char32_t expected = read ? char32_t(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24) : 0;
      EXPECT_EQ(set.Decode(static_cast<unsigned char>(byte)), expected) << name << " byte " << byte;
    }
    iconv_close(converter);
  }
}
#endif

}  // namespace
}  // namespace inkweave
