/*
 * Table-driven checks of normPhone and digitsOnly; a failure names its input.
 */
#include "args.h"

#include <gtest/gtest.h>

// An eleven-digit number with a leading 0 gets no prefix, and bytes of non-ASCII digits count as
// no digits at all.
TEST(NormPhoneTest, KeepsDigitsAndPrefixesTenDigitNumbers) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"98765 43210", "+919876543210"},
      {"(987) 654-3210", "+919876543210"},
      {"+91 98765 43210", "+919876543210"},
      {"09876543210", "+09876543210"},
      {"12345", "+12345"},
      {"no digits", ""},
      {"", ""},
      {"\xd9\xa1\xd9\xa2", ""},  // Arabic-Indic digits are not ASCII digits
  };
  for (const Case& c : cases) EXPECT_EQ(normPhone(c.in), c.want) << c.in;
}

TEST(DigitsOnlyTest, DropsEverythingButAsciiDigits) {
  EXPECT_EQ(digitsOnly("12-34 56\xff+"), "123456");
}
