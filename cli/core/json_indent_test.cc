#include "core/json_indent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/block_writer.h"
#include "core/json_relayout.h"

namespace {

struct IndentCase {
  const char* name;
  std::string in;
  std::string out;
};

class IndentTest : public testing::TestWithParam<IndentCase> {};

// Arrays nested `depth` levels round the numbers 1 to 60, long enough for
// the writer's fast way, and their layout.
std::string nested(int depth) {
  std::string numbers;
  for (int n = 1; n <= 60; ++n) numbers += (n > 1 ? "," : "") + std::to_string(n);
  return std::string(depth, '[') + numbers + std::string(depth, ']');
}
std::string nestedLayout(int depth) {
  std::string out;
  for (int d = 0; d < depth; ++d) out += std::string(2 * d, ' ') + "[\n";
  for (int n = 1; n <= 60; ++n) {
    out += (n > 1 ? ",\n" : "") + std::string(2 * depth, ' ') + std::to_string(n);
  }
  for (int d = depth - 1; d >= 0; --d) out += "\n" + std::string(2 * d, ' ') + "]";
  return out;
}

TEST_P(IndentTest, Relayouts) { EXPECT_EQ(json::indent(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Cases, IndentTest,
    testing::Values(
        IndentCase{"NotJsonUnchanged", "hello", "hello"}, IndentCase{"EmptyUnchanged", "", ""},
        IndentCase{"OnlySpaceUnchanged", " \n", " \n"},
        IndentCase{"TrailingGarbageUnchanged", "{\"a\":1} x", "{\"a\":1} x"},
        IndentCase{"TwoValuesUnchanged", "[] []", "[] []"},
        IndentCase{"BrokenKeepsEveryByte", "  {\"a\": [1,}\n", "  {\"a\": [1,}\n"},
        IndentCase{"EmptyArray", "[]", "[]"}, IndentCase{"EmptyObject", "{}", "{}"},
        IndentCase{"EmptyWithSpaceInside", "{ \n }", "{}"}, IndentCase{"Scalar", "42", "42"},
        IndentCase{"MemberOrderKept", R"({"b":1,"a":2})", "{\n  \"b\": 1,\n  \"a\": 2\n}"},
        IndentCase{"NumbersAsWritten", "[1.50,1e3,-0,1E+02]",
                   "[\n  1.50,\n  1e3,\n  -0,\n  1E+02\n]"},
        IndentCase{"TrailingNewlineKept", "{\"a\":1}\n", "{\n  \"a\": 1\n}\n"},
        IndentCase{"TrailingSpaceCopiedUnchanged", "[1] \t\r\n ", "[\n  1\n] \t\r\n "},
        IndentCase{"LeadingSpaceDropped", " \n\t[true]", "[\n  true\n]"},
        IndentCase{"LeadingSpaceOfAScalarDropped", " \n42", "42"},
        IndentCase{"ReturnsBetweenMembersAreWhiteSpace", "{\r\n\"a\":1\r\n}", "{\n  \"a\": 1\n}"},
        // The writer copies a line end of up to 15 levels, then of up to 63,
        // as one piece.
        IndentCase{"NestedAtTheShortLinesDepth", nested(15), nestedLayout(15)},
        IndentCase{"NestedOnePastTheShortLinesDepth", nested(16), nestedLayout(16)},
        IndentCase{"NestedAtTheLongLinesDepth", nested(63), nestedLayout(63)},
        IndentCase{"NestedOnePastTheLongLinesDepth", nested(64), nestedLayout(64)},
        IndentCase{"EscapesKept", R"(["\u003c\/ \"q\" \n é"])",
                   "[\n  \"\\u003c\\/ \\\"q\\\" \\n é\"\n]"},
        IndentCase{"HtmlCharactersNotEscaped", R"(["a<b&c"])", "[\n  \"a<b&c\"\n]"},
        IndentCase{"OldLayoutReplaced", "{\n    \"a\" :\t[ 1 ,2 ],\"b\":{ }\n}",
                   "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}"},
        IndentCase{"NestedByteForByte",
                   R"({"devices":[{"id":"d1","relays":[{"on":true},{}],"meta":{"x":null}}],"n":0})",
                   "{\n"
                   "  \"devices\": [\n"
                   "    {\n"
                   "      \"id\": \"d1\",\n"
                   "      \"relays\": [\n"
                   "        {\n"
                   "          \"on\": true\n"
                   "        },\n"
                   "        {}\n"
                   "      ],\n"
                   "      \"meta\": {\n"
                   "        \"x\": null\n"
                   "      }\n"
                   "    }\n"
                   "  ],\n"
                   "  \"n\": 0\n"
                   "}"}),
    [](const testing::TestParamInfo<IndentCase>& info) { return std::string(info.param.name); });

TEST(IndentTest, IdempotentOnItsOwnOutput) {
  const std::string once = json::indent(R"({"a":[1,[2,{"b":[]}]],"c":"\u00e9"})");
  EXPECT_EQ(json::indent(once), once);
}

TEST(IndentTest, IndentationBeyondOneCopyRun) {
  // 200 levels need 400 spaces on the innermost line.
  const std::string in = std::string(200, '[') + "1" + std::string(200, ']');
  const std::string out = json::indent(in);
  EXPECT_NE(out.find("\n" + std::string(400, ' ') + "1\n" + std::string(398, ' ') + "]"),
            std::string::npos);
}

// Output far larger than one block, with indentation and strings longer
// than a block's quarter, reaches the sink in order and never in a piece
// larger than a block, however large the whole.
TEST(IndentTest, StreamsOutputInBlocks) {
  constexpr int kDepth = 1000;
  const std::string longText(70000, 'q');
  const std::string in = std::string(kDepth, '[') + "\"" + longText + "\",\"\\u00e9\"" +
                         std::string(kDepth, ']') + "\n";
  std::string expected;
  for (int i = 0; i < kDepth; ++i) expected += std::string(2 * i, ' ') + "[\n";
  const std::string inner(2 * kDepth, ' ');
  expected += inner + "\"" + longText + "\",\n" + inner + "\"\\u00e9\"\n";
  for (int i = kDepth - 1; i >= 0; --i) {
    expected += std::string(2 * i, ' ') + "]" + (i > 0 ? "\n" : "");
  }
  expected += "\n";

  std::string got;
  std::size_t pieces = 0;
  std::size_t largest = 0;
  BlockWriter out([&](std::string_view block) {
    got.append(block);
    ++pieces;
    largest = std::max(largest, block.size());
  });
  json::indent(in, out);
  out.flush();
  EXPECT_TRUE(got == expected);
  EXPECT_GT(pieces, expected.size() / BlockWriter::kSize);
  EXPECT_EQ(largest, longText.size() + 2);  // the long string, handed on as it was
  EXPECT_TRUE(json::indent(in) == expected);
}

// Text that is not one JSON value goes to the sink whole and unchanged;
// an empty text gives nothing at all.
TEST(IndentTest, StreamsTextThatIsNotJsonUnchanged) {
  for (const std::string& in :
       {std::string(100000, 'x') + "[", std::string("[1] 2"), std::string()}) {
    std::string got;
    BlockWriter out([&](std::string_view block) { got.append(block); });
    json::indent(in, out);
    out.flush();
    EXPECT_TRUE(got == in);
  }
}

TEST(IndentTest, TooDeepIsNotJsonAndComesBackUnchanged) {
  const std::string in = std::string(10001, '[') + std::string(10001, ']');
  EXPECT_EQ(json::indent(in), in);
  const std::string deepest = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_NE(json::indent(deepest), deepest);
}

// Every scan, the fast one being AVX2 where the processor has it.
constexpr json::blocks::Scan kScans[] = {json::blocks::Scan::Fast, json::blocks::Scan::Sse2,
                                         json::blocks::Scan::Portable};

std::string indentWith(std::string_view in, json::blocks::Scan scan) {
  return collect([&](BlockWriter& out) { json::indent(in, out, scan); });
}

// Each fault of the grammar, of a number, a literal or a string makes the
// whole text come back as it was, by every scan.
TEST(IndentTest, FaultsComeBackUnchanged) {
  // A control byte in the third block, which lies inside one string.
  const std::string controlInAStringBlock =
      "[\"" + std::string(150, 'p') + "\x01" + std::string(60, 'p') + "\"]";
  const std::string faults[] = {R"({"a" 1})",
                                R"({"a":})",
                                "{,}",
                                "[1,]",
                                "[,1]",
                                R"({"a":1,})",
                                "{1:2}",
                                R"(["a":1])",
                                "[1 2]",
                                R"("a" "b")",
                                "01",
                                "1.",
                                "-",
                                "1e",
                                ".5",
                                "+1",
                                "tru",
                                "truex",
                                "nul",
                                "[true false]",
                                R"("open)",
                                R"(["\x"])",
                                R"(["\u12G4"])",
                                "[\"ctrl\x01\"]",
                                "[\"tab\t\"]",
                                "]",
                                "}",
                                "[}",
                                "{]",
                                R"([\"a\"])",
                                "[\xC3\xA9]",
                                R"({"a":1}})",
                                "[[]",
                                "[1]]",
                                ":",
                                ",",
                                R"({"a":1 "b":2})",
                                R"({"a"})",
                                "[-01]",
                                "[1e+]",
                                "[0x1]",
                                "[\"a\\\"]",
                                R"([],"a":{})",
                                R"([1,"a":2])",
                                R"({"a":1,2})",
                                "[] []",
                                "1,",
                                "{}:",
                                "[1,\x01 2]",
                                "[1\v]",
                                controlInAStringBlock};
  for (const std::string& in : faults) {
    for (const auto scan : kScans) {
      EXPECT_EQ(indentWith(in, scan), in) << in;
      // The same fault far from the start, past the first blocks of the scan.
      const std::string later =
          "[" + std::string(200, ' ') + "\"" + std::string(150, 'p') + "\"," + in + "]";
      EXPECT_EQ(indentWith(later, scan), later) << in;
    }
  }
}

// A text whose last block ends at its last byte is read no further, by
// every scan: held in memory of exactly its size, so that under
// AddressSanitizer (CI's second run) a read past it fails.
TEST(IndentTest, TextEndingWithABlockIsReadNoFurther) {
  const std::string text = "[\"" + std::string(120, 'x') + "\",1,2]";
  ASSERT_EQ(text.size(), 2 * json::blocks::kSize);
  const auto exact = std::make_unique<char[]>(text.size());
  std::memcpy(exact.get(), text.data(), text.size());
  const std::string expected = "[\n  \"" + std::string(120, 'x') + "\",\n  1,\n  2\n]";
  for (const auto scan : kScans) {
    EXPECT_EQ(indentWith(std::string_view(exact.get(), text.size()), scan), expected);
  }
}

// Quotes, escapes and runs of backslashes at every place around the edge
// of the 64-byte blocks the scan reads: every scan gives the same layout.
TEST(IndentTest, EscapesAcrossBlockEdges) {
  for (std::size_t pad = 40; pad < 140; ++pad) {
    for (const std::string escapes : {R"(\")", R"(\\)", R"(\\\")", R"(\u00e9\/)"}) {
      const std::string value = std::string(pad, 'x') + escapes + R"(y\\)";
      const std::string in = R"({"k":[")" + value + R"(",{"n" : -1.5e+3}, ""]})";
      const std::string expected = "{\n  \"k\": [\n    \"" + value +
                                   "\",\n    {\n      \"n\": -1.5e+3\n    },\n    \"\"\n  ]\n}";
      for (const auto scan : kScans) EXPECT_EQ(indentWith(in, scan), expected) << pad;
    }
  }
}

// Indentation passes the sizes the writer copies a line end in (15 and 63
// levels): deep containers, empty ones and long values at every depth up to
// 80 and back, in text laid out and compact, as the token walker lays
// them out.
TEST(IndentTest, DeepNestingAsTheWalkerLaysItOut) {
  std::string compact;
  for (int d = 0; d < 80; ++d) compact += R"({"k":[{},[],")" + std::string(d, 'v') + R"(",)";
  compact += "0";
  for (int d = 0; d < 80; ++d) compact += "]}";
  const std::string walked =
      collect([&](BlockWriter& out) { json::relayoutValue(compact, out, json::RelayoutStyle{}); });
  for (const std::string& in : {compact, walked}) {
    for (const auto scan : kScans) EXPECT_EQ(indentWith(in, scan), walked);
  }
}

}  // namespace
