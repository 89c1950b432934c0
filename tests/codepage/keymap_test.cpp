#include "codepage/keymap.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>
#include <vector>

namespace inkweave {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) text.push_back(static_cast<char>(v));
  return text;
}

std::string Range(int first, int last) {
  std::string text;
  for (int v = first; v <= last; ++v) text.push_back(static_cast<char>(v));
  return text;
}

// A short text through the system's converter; empty when it cannot be
// converted.
std::string Iconv(const char* from, const char* to, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string input = in;
  std::string output(16, '\0');
  char* src = input.data();
  size_t srcLeft = input.size();
  char* dst = output.data();
  size_t dstLeft = output.size();
  size_t done = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return {};
  output.resize(output.size() - dstLeft);
  return output;
}

struct RecodeCase {
  const char* What;
  std::string In;
  std::string Out;
};

// Windows-1251 to the console: these rows together cover all 256 bytes.
TEST(RecodeString, Windows1251ToConsole) {
  const std::vector<RecodeCase> cases = {
      {"empty", "", ""},
      {"ASCII and control bytes", Range(0x00, 0x7F), Range(0x00, 0x7F)},
      {"А-Я", Range(0xC0, 0xDF), Range(0x80, 0x9F)},
      {"а-п", Range(0xE0, 0xEF), Range(0xA0, 0xAF)},
      {"р-я", Range(0xF0, 0xFF), Range(0xE0, 0xEF)},
      {"Ё ё №", Bytes({0xA8, 0xB8, 0xB9}), Bytes({0xF0, 0xF1, 0xFC})},
      {"Є є І і ґ ї", Bytes({0xAA, 0xBA, 0xB2, 0xB3, 0xB4, 0xBF}), Bytes({0xF4, 0xF5, 0xF6, 0xF7, 0xF3, 0xF9})},
      {"Ґ Ї", Bytes({0xA5, 0xAF}), Bytes({0x2D, 0x2D})},
      {"0x80-0x82", Range(0x80, 0x82), "---"},
      {"0x83", Bytes({0x83}), "|"},
      {"0x84-0x89", Range(0x84, 0x89), "------"},
      {"0x8A", Bytes({0x8A}), "|"},
      {"0x8B-0xA4", Range(0x8B, 0xA4), std::string(0xA4 - 0x8B + 1, '-')},
      {"0xA6 0xA7 0xA9", Bytes({0xA6, 0xA7, 0xA9}), "---"},
      {"0xAB-0xAE 0xB0", Bytes({0xAB, 0xAC, 0xAD, 0xAE, 0xB0}), "-----"},
      {"bytes no pivot byte maps to", Bytes({0xB1, 0xB5, 0xB6, 0xB7, 0xBC}), std::string(5, '\0')},
      {"0xBB 0xBD 0xBE", Bytes({0xBB, 0xBD, 0xBE}), Bytes({0xFB, 0xFD, 0xFE})},
  };
  std::set<int> covered;
  for (const auto& c : cases) {
    EXPECT_EQ(RecodeString(kCodePageWindows1251, kCodePageConsole, c.In), c.Out) << c.What;
    for (char b : c.In) covered.insert(static_cast<unsigned char>(b));
  }
  EXPECT_EQ(covered.size(), 256u) << "the rows above are meant to cover every byte";

  // A whole message: Windows-1251 "Ошибка: да" in, CP866 out.
  std::string message = Bytes({0xCE, 0xF8, 0xE8, 0xE1, 0xEA, 0xE0, ':', ' ', 0xE4, 0xE0});
  std::string expected = Bytes({0x8E, 0xE8, 0xA8, 0xA1, 0xAA, 0xA0, ':', ' ', 0xA4, 0xA0});
  std::string copy = message;
  EXPECT_EQ(RecodeString(1, 2, message), expected);
  EXPECT_EQ(message, copy);
}

TEST(RecodeString, SameNumberPassesEverythingUnchanged) {
  std::string all = Range(0x00, 0xFF);
  for (int number : {0, 1, 2, 3, 4, 9, 15}) {
    EXPECT_EQ(RecodeString(number, number, all), all) << number;
  }
}

TEST(RecodeString, UndefinedNumbersGiveZeroBytes) {
  std::string text = "abc\xC0\xB3";
  const std::pair<int, int> pairs[] = {{5, 2}, {15, 1}, {1, 5}, {2, 15}, {4, 7}, {9, 0}};
  for (auto [from, to] : pairs) {
    EXPECT_EQ(RecodeString(from, to, text), std::string(text.size(), '\0')) << from << " -> " << to;
  }
}

TEST(RecodeString, Cp866AndKoi8r) {
  const struct {
    int From, To;
    std::string In, Out;
  } cases[] = {
      // Windows-1251 Є є Ї ї reach their CP866 places; Ґ ґ І і become Г г I i
      // on the way out, and Ґ is already a box byte in the pivot.
      {1, 3, Bytes({0xAA, 0xBA, 0xBF, 0xB4, 0xB2, 0xB3, 0xA5}), Bytes({0xF2, 0xF3, 0xF5, 0xA3, 'I', 'i', '-'})},
      // CP866 into the pivot: the way back was taken before Ґ ґ І і were
      // added, so CP866 Є є stay at 0xF2 0xF3 (the smaller byte wins) and the
      // degree sign and bullet operator have no pivot byte.
      {3, 0, Bytes({0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x83}),
       Bytes({0xF2, 0xF3, 0xF8, 0xF9, 0xF6, 0xF7, 0x00, 0x00, 0x83})},
      {3, 1, Bytes({0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2}), Bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2})},
      // KOI8-R and back.
      {1, 4, Bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, 0xA8}), Bytes({0xF0, 0xD2, 0xC9, 0xD7, 0xC5, 0xD4, 0xB3})},
      {4, 1, Bytes({0xF0, 0xD2, 0xC9, 0xD7, 0xC5, 0xD4, 0xB3}), Bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, 0xA8})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RecodeString(c.From, c.To, c.In), c.Out) << c.From << " -> " << c.To;
  }
}

// The KOI8-R table against the system's converter: every CP866 character
// that KOI8-R has goes to its KOI8-R byte, the eight it lacks take the eight
// free KOI8-R bytes, and the way in is the exact inverse.
TEST(Keymap, Koi8rTableMatchesTheCharacters) {
  const Keymap& map = BuildKeymap();
  if (Iconv("CP866", "KOI8-R", "\x80").empty()) GTEST_SKIP() << "no CP866/KOI8-R converter";
  const std::pair<int, int> lacking[] = {{0xF2, 0x99}, {0xF3, 0x98}, {0xF4, 0x93}, {0xF5, 0x9B},
                                         {0xF6, 0x9F}, {0xF7, 0x97}, {0xFC, 0xBF}, {0xFD, 0x9D}};
  std::set<int> values;
  for (int b = 0; b < 256; ++b) {
    int expected = -1;
    for (auto [pivot, koi] : lacking)
      if (pivot == b) expected = koi;
    if (expected < 0) {
      std::string koi = Iconv("CP866", "KOI8-R", std::string(1, static_cast<char>(b)));
      ASSERT_EQ(koi.size(), 1u) << "byte " << b;
      expected = static_cast<unsigned char>(koi[0]);
    }
    EXPECT_EQ(map.FromPivot[kCodePageKoi8r][b], expected) << "pivot byte " << b;
    EXPECT_EQ(map.ToPivot[kCodePageKoi8r][map.FromPivot[kCodePageKoi8r][b]], b) << "pivot byte " << b;
    values.insert(map.FromPivot[kCodePageKoi8r][b]);
  }
  EXPECT_EQ(values.size(), 256u);
}

TEST(Keymap, BoxSimplifyAndUnusedSlots) {
  const Keymap& map = BuildKeymap();
  for (int b = 0; b < 256; ++b) {
    int expected = b;
    if (b >= 0xB0 && b <= 0xDF) expected = (b == 0xB3 || b == 0xBA) ? '|' : '-';
    EXPECT_EQ(map.BoxSimplify[b], expected) << b;
    for (int n = 5; n < kCodePageSlots; ++n) {
      ASSERT_EQ(map.ToPivot[n][b], 0);
      ASSERT_EQ(map.FromPivot[n][b], 0);
    }
  }
  EXPECT_EQ(&BuildKeymap(), &map);  // built once
}

}  // namespace
}  // namespace inkweave
