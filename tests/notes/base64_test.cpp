#include "notes/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace inkweave::notes {
namespace {

TEST(Base64, EncodesTheStandardVectorsWithPadding) {
  const struct {
    const char* Bytes;
    const char* Text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.Bytes), c.Text) << c.Bytes;
    EXPECT_EQ(Base64Decode(c.Text), c.Bytes) << c.Text;
  }
}

TEST(Base64, EveryByteValueRoundTripsOnOneLine) {
  std::string bytes;
  for (int round = 0; round < 3; ++round) {
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  }
  std::string text = Base64Encode(bytes);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(0, 8), "AAECAwQF");
  EXPECT_NE(text.find('+'), std::string::npos);
  EXPECT_NE(text.find('/'), std::string::npos);
  EXPECT_EQ(Base64Decode(text), bytes);
  // The remainders 1 and 2 of the length.
  EXPECT_EQ(Base64Decode(Base64Encode(bytes.substr(0, 766))), bytes.substr(0, 766));
  EXPECT_EQ(Base64Decode(Base64Encode(bytes.substr(0, 767))), bytes.substr(0, 767));
}

TEST(Base64, DecodesWhatCanBeDecodedFromMalformedText) {
  const struct {
    const char* Text;
    std::string Bytes;
  } cases[] = {
      {"Zm9v\r\nYmFy", "foobar"},  // line breaks of a wrapped encoder
      {" Zm9v YmE= ", "fooba"},    // blanks around and between groups
      {"Zm9vYg", "foob"},          // padding left out
      {"Zm9vY", "foo"},            // a lone last character holds no whole byte
      {"Zg==Zm9v", "f"},           // the first "=" ends the data
      {"Zm*9v#", "foo"},           // characters outside the alphabet are skipped
      {"Z", ""},
      {"!!!", ""},
      {"====", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.Text), c.Bytes) << c.Text;
}

}  // namespace
}  // namespace inkweave::notes
