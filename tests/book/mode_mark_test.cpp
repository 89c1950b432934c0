// The number a mode mark holds.
#include "book/mode_mark.h"

#include <gtest/gtest.h>

#include <string>

#include "base/exceptions.h"

namespace inkweave {
namespace {

TEST(ModeMark, NumberIsAnOptionalMinusAndDecimalDigitsIn32Bits) {
  struct Good {
    const char* Text;
    int Value;
  };
  // The lowest int is spelled as a subtraction because 2147483648 does not fit an int and would
  // make the literal wider.
  for (const Good& c : {Good{"1", 1}, Good{"3", 3}, Good{"0", 0}, Good{"007", 7}, Good{"-1", -1}, Good{"-0", 0},
                        Good{"2147483647", 2147483647}, Good{"-2147483648", -2147483647 - 1}}) {
    EXPECT_EQ(ReadModeNumber(c.Text), c.Value) << c.Text;
  }
  // The last numbers lie outside the 32-bit range, two of them by just one; the full-width digit
  // fails because only ASCII digits count.
  for (const char* text : {"", "-", "+1", " 1", "1 ", "one", "1a", "0x1", "$1", "1.0", "--1", "１", "2147483648",
                           "-2147483649", "99999999999999999999999"}) {
    try {
      ReadModeNumber(text);
      // Reached only when nothing was thrown; the loop still goes on to the other texts.
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const NumberFormatError& error) {
      EXPECT_EQ(error.Message(), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

}  // namespace
}  // namespace inkweave
