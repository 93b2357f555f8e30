/*
 * Table-driven checks of each text function; a failure prints the case's input (for numbers, the
 * expected text). Value cases parse JSON with json::parseValue before formatting it.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/json_decode.h"

namespace {

// Only characters count as white space: U+200B is not one, the bare bytes 0x85 and 0xA0 are not
// decoded as characters, and the cut sequence "\xe3\x80" stops trimming before the space after it.
TEST(TrimTest, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\u00a0\u2003x\u3000\u2029", "x"},
      {"\u0085\u1680\u202f\u205f\u2028y\u200a", "y"},
      {" in\u00a0side ", "in\u00a0side"},
      {"\u200bz\u200b", "\u200bz\u200b"},  // zero width space is not white space
      {"\x85x\xa0", "\x85x\xa0"},          // bare bytes, not characters
      {"\xe3\x80 x", "\xe3\x80 x"},        // a cut character ends the trimming
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim(c.in), c.out) << c.in;
}

// "\xc0\x80" has a first byte outside 0xC2..0xDF, and "\xed\xa0\x80" has a second byte above 0x9F,
// so each of their bytes counts alone.
TEST(RuneCountTest, CountsCharactersAndEachInvalidByte) {
  struct {
    std::string in;
    std::size_t n;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"Küche", 5},
      {"बैठक", 4},
      {"● connected", 11},
      {"🙂", 1},
      {"a\xff\xfe", 3},
      {"\xe0\xa4", 2},      // cut short
      {"\xc0\x80", 2},      // overlong
      {"\xed\xa0\x80", 3},  // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(text::runeCount(c.in), c.n) << c.in;
}

TEST(PadRightTest, PadsByCharactersAndNeverCuts) {
  EXPECT_EQ(text::padRight("rides", 8), "rides   ");
  // "●" is three bytes but one character, so the text is 11 characters and width 16 adds five
  // spaces.
  EXPECT_EQ(text::padRight("● connected", 16), "● connected     ");
  EXPECT_EQ(text::padRight("○ not connected", 16), "○ not connected ");
  EXPECT_EQ(text::padRight("Küche", 6), "Küche ");
  EXPECT_EQ(text::padRight("toolongname", 8), "toolongname");
  EXPECT_EQ(text::padRight("", 2), "  ");
}

// Cases sit on both sides of each switch: exponent 5 is plain and 6 scientific, -4 is plain and -5
// scientific. 9007199254740993 is not representable and reads back as 9007199254740992.
TEST(FormatNumberTest, ShortestFormWithExponentOutsideTheRange) {
  struct {
    double d;
    const char* out;
  } cases[] = {
      {1000000, "1e+06"},
      {123456, "123456"},
      {999999, "999999"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {15000000, "1.5e+07"},
      {1234567, "1.234567e+06"},
      {-0.0, "-0"},
      {0, "0"},
      {3.14, "3.14"},
      {-2.5, "-2.5"},
      {7, "7"},
      {100, "100"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.000123, "0.000123"},
      {1.5e-07, "1.5e-07"},
      {0.1, "0.1"},
      {123456.5, "123456.5"},
      {-0.001234, "-0.001234"},
      {1e-300, "1e-300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {9007199254740993.0, "9.007199254740992e+15"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::formatNumber(c.d), c.out) << c.out;
}

// Keys order by bytes: Z (0x5A), z (0x7A), ~ (0x7E), then é, whose first byte is 0xC3. A null
// value and a null pointer both print <nil>.
TEST(FormatValueTest, DefaultForms) {
  struct {
    const char* json;
    const char* out;
  } cases[] = {
      {R"("text as is")", "text as is"},
      {"true", "true"},
      {"false", "false"},
      {"null", "<nil>"},
      {"1000000", "1e+06"},
      {"123456", "123456"},
      {"{}", "map[]"},
      {"[]", "[]"},
      {R"({"b":2,"a":"x y","B":null})", "map[B:<nil> a:x y b:2]"},
      {R"([1,"two",[3,[]],{"k":{"z":true,"y":[0.5]}},null])",
       "[1 two [3 []] map[k:map[y:[0.5] z:true]] <nil>]"},
      {R"({"é":1,"z":2,"Z":3,"~":4})", "map[Z:3 z:2 ~:4 é:1]"},  // byte order
  };
  for (const auto& c : cases) {
    json::Value v;
    ASSERT_TRUE(json::parseValue(c.json, v)) << c.json;
    EXPECT_EQ(text::formatValue(&v), c.out) << c.json;
  }
  EXPECT_EQ(text::formatValue(nullptr), "<nil>");
}

// Ten thousand nested arrays must print without recursing; each empty array prints as "[]", so the
// output equals the input.
TEST(FormatValueTest, DeepNestingDoesNotRecurse) {
  const std::string nested = std::string(10000, '[') + std::string(10000, ']');
  json::Value v;
  ASSERT_TRUE(json::parseValue(nested, v));
  EXPECT_EQ(text::formatValue(&v), nested);
}

TEST(QuoteTest, GoStyleQuoting) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"abc 123", R"("abc 123")"},
      {"say \"hi\" \\", R"("say \"hi\" \\")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"Küche बैठक ● 🙂 ü", "\"Küche बैठक ● 🙂 ü\""},
      {"a\xff\xfe", R"("a\xff\xfe")"},
      {"\xc3", R"("\xc3")"},
      {"\xe0\xa4z", R"("\xe0\xa4z")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD prints
      {"\u0085\u00a0\u00ad", R"("\u0085\u00a0\u00ad")"},
      {"x\u200by\u2028\u3000\ufeff", R"("x\u200by\u2028\u3000\ufeff")"},
      {"\ue000\U000f0000\U000e0001", R"("\ue000\U000f0000\U000e0001")"},
      {"\U0001f600\u034f", "\"\U0001f600\u034f\""},  // emoji and a mark print
  };
  for (const auto& c : cases) EXPECT_EQ(text::quote(c.in), c.out) << c.in;
}

}  // namespace
