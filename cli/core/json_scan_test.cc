#include "core/json_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ScanCase {
  std::string text;
  bool valid;
};

class ScanTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTest, AcceptsExactlyOneWellFormedValue) {
  EXPECT_EQ(json::isValid(GetParam().text), GetParam().valid) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, ScanTest,
    testing::Values(
        // Scalars and white space around them.
        ScanCase{"0", true}, ScanCase{"-0", true}, ScanCase{"12.50", true}, ScanCase{"1e3", true},
        ScanCase{"-1.5E-7", true}, ScanCase{"2e+10", true}, ScanCase{"true", true},
        ScanCase{"false", true}, ScanCase{"null", true}, ScanCase{" \t\r\n\"x\" \n", true},
        ScanCase{"", false}, ScanCase{"  ", false},
        // Numbers outside the grammar.
        ScanCase{"01", false}, ScanCase{"+1", false}, ScanCase{"-", false}, ScanCase{"1.", false},
        ScanCase{".5", false}, ScanCase{"1e", false}, ScanCase{"1e+", false},
        ScanCase{"0x10", false}, ScanCase{"NaN", false}, ScanCase{"Infinity", false},
        ScanCase{"1 2", false},
        // Literals must be whole and in lower case.
        ScanCase{"tru", false}, ScanCase{"True", false}, ScanCase{"nul", false},
        ScanCase{"truex", false},
        // Strings: every escape of the grammar and nothing else; no raw
        // control bytes; bytes above 0x7F taken as they come.
        ScanCase{R"("\" \\ \/ \b \f \n \r \t \u00e9 \uD83D\uDE00")", true},
        ScanCase{R"("\x41")", false}, ScanCase{R"("\u12")", false}, ScanCase{R"("\u12G4")", false},
        ScanCase{R"("\')", false}, ScanCase{"\"tab\there\"", false},
        ScanCase{std::string("\"nul\0\"", 6), false}, ScanCase{"\"\x7f\"", true},
        ScanCase{"\"K\xc3\xbc\x63he\"", true}, ScanCase{"\"\xff\xfe broken\"", true},
        ScanCase{"\"open", false}, ScanCase{"\"ends in backslash\\", false},
        // A long plain string ending at different offsets of an 8-byte block.
        ScanCase{"\"" + std::string(29, 'a') + "\"", true},
        ScanCase{"\"" + std::string(29, 'a') + "\\\"\"", true},
        ScanCase{"\"" + std::string(29, 'a') + "\n\"", false},
        // Containers.
        ScanCase{"{}", true}, ScanCase{"[]", true}, ScanCase{"[ ]", true},
        ScanCase{R"({"a":[1,{"b":null}],"c":"d"})", true},
        ScanCase{R"( { "a" : 1 , "b" : [ true , false ] } )", true}, ScanCase{"[1,]", false},
        ScanCase{"[,1]", false}, ScanCase{R"({"a":1,})", false}, ScanCase{R"({"a"})", false},
        ScanCase{R"({"a" 1})", false}, ScanCase{"{1:2}", false}, ScanCase{R"({'a':1})", false},
        ScanCase{"[1 2]", false}, ScanCase{"[1}", false}, ScanCase{R"({"a":1])", false},
        ScanCase{"[[]", false}, ScanCase{"[]]", false}, ScanCase{"{}{}", false},
        ScanCase{"[1]x", false}, ScanCase{"[\v1]", false}));

TEST(ScanTest, NestingIsBoundedWithoutRecursion) {
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  EXPECT_TRUE(json::isValid(nested(10000)));
  EXPECT_FALSE(json::isValid(nested(10001)));
  // Far deeper than any stack could recurse: refused, not crashed.
  EXPECT_FALSE(json::isValid(std::string(1'000'000, '[')));
  EXPECT_FALSE(json::isValid(nested(1'000'000)));
}

TEST(ScanTest, ValueLengthFindsWhereTheFirstValueEnds) {
  struct {
    std::string text;
    std::size_t length;
  } cases[] = {
      {R"({"a":[1,2]} trailing)", 11},
      {"123abc", 3},
      {"01", 1},
      {"\"x\"\"y\"", 3},
      {"true,", 4},
      {" 1", 0},  // the value must start at the first byte
      {"[1,", 0},
      {"", 0},
      {"-", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(json::valueLength(c.text), c.length) << c.text;
}

}  // namespace
