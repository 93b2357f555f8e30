/*
 * Tests check Writer's escaping and layout from the outside: a table for quote, one sample
 * document in both layouts, integer extremes, raw values re-laid out with the same escaping and
 * with lone surrogate escapes replaced, text that is not one value written as null, and
 * byte-for-byte agreement between writing to a string and streaming through a BlockWriter.
 */
#include "core/json_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/block_writer.h"

namespace {

TEST(QuoteTest, EscapesTable) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {"\b\f", R"("\b\f")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      // DEL and the C1 controls (CSI, OSC, NEL) reach no terminal raw; the
      // first character after them does not need it.
      {"\x7f \xc2\x80 \xc2\x85 \xc2\x9b \xc2\x9d \xc2\x9f \xc2\xa0",
       "\"\\u007f \\u0080 \\u0085 \\u009b \\u009d \\u009f \xc2\xa0\""},
      {"<a href='x'>&</a>", R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
      {"line\u2028para\u2029end", R"("line\u2028para\u2029end")"},
      {"Küche — बैठक 🙂", "\"Küche — बैठक 🙂\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD stays
      {"a\xffz", R"("a\ufffdz")"},
      {"\xc3", R"("\ufffd")"},                                // cut short
      {"\xe2\x82", R"("\ufffd\ufffd")"},                      // one per byte
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"/", R"("/")"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::quote(c.in), c.out) << c.in;
}

// One document written in both layouts.
void writeSample(json::Writer& w) {
  w.beginObject();
  w.key("name");
  w.string("a<b");
  w.key("count");
  w.integer(-42);
  w.key("on");
  w.boolean(true);
  w.key("none");
  w.null();
  w.key("list");
  w.beginArray();
  w.integer(1);
  w.beginObject();
  w.endObject();
  w.beginArray();
  w.endArray();
  w.beginObject();
  w.key("k");
  w.string("v");
  w.endObject();
  w.endArray();
  w.key("empty");
  w.beginArray();
  w.endArray();
  w.endObject();
}

// Compact output has no spaces, not even after a colon.
TEST(WriterTest, CompactLayout) {
  json::Writer w(json::Layout::Compact);
  writeSample(w);
  EXPECT_EQ(w.text(), R"({"name":"a\u003cb","count":-42,"on":true,"none":null,)"
                      R"("list":[1,{},[],{"k":"v"}],"empty":[]})");
}

// Empty containers stay on one line and the text stops right after the final brace, with no line
// end.
TEST(WriterTest, IndentedLayoutEndsAtLastBrace) {
  json::Writer w(json::Layout::Indented);
  writeSample(w);
  EXPECT_EQ(w.take(),
            "{\n"
            "  \"name\": \"a\\u003cb\",\n"
            "  \"count\": -42,\n"
            "  \"on\": true,\n"
            "  \"none\": null,\n"
            "  \"list\": [\n"
            "    1,\n"
            "    {},\n"
            "    [],\n"
            "    {\n"
            "      \"k\": \"v\"\n"
            "    }\n"
            "  ],\n"
            "  \"empty\": []\n"
            "}");
}

// Both int64 ends print in full, and a key gets the same escaping as a string value.
TEST(WriterTest, IntegerExtremesAndEscapedKeys) {
  json::Writer w(json::Layout::Compact);
  w.beginObject();
  w.key("min<");
  w.integer(std::numeric_limits<std::int64_t>::min());
  w.key("max");
  w.integer(std::numeric_limits<std::int64_t>::max());
  w.endObject();
  EXPECT_EQ(w.text(), R"({"min\u003c":-9223372036854775808,"max":9223372036854775807})");
}

TEST(WriterTest, RawIsReindentedInPlaceWithWriterEscaping) {
  json::Writer w(json::Layout::Indented);
  w.beginObject();
  w.key("results");
  w.beginArray();
  w.raw(" {\"b\" : [1.50 , \"x<y\"],\n\"a\":{ }, \"e\":\"\\u003c\\n\"} \n");
  // A raw U+2028 and '&' are escaped as string() would escape them.
  w.raw("\"a\xe2\x80\xa8z &\"");
  w.raw("1e3");
  w.raw("[]");
  w.endArray();
  w.endObject();
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"results\": [\n"
            "    {\n"
            "      \"b\": [\n"
            "        1.50,\n"
            "        \"x\\u003cy\"\n"
            "      ],\n"
            "      \"a\": {},\n"
            "      \"e\": \"\\u003c\\n\"\n"
            "    },\n"
            "    \"a\\u2028z \\u0026\",\n"
            "    1e3,\n"
            "    []\n"
            "  ]\n"
            "}");
}

TEST(WriterTest, RawIsCompactedInCompactLayout) {
  json::Writer w(json::Layout::Compact);
  w.beginArray();
  // Spaces and line breaks inside raw text vanish in compact layout.
  w.raw("{ \"a\" : [ 1 , 2 ] ,\n \"b\" : \"<>\" }");
  w.raw("null");
  w.endArray();
  EXPECT_EQ(w.text(), R"([{"a":[1,2],"b":"\u003c\u003e"},null])");
}

TEST(WriterTest, RawThatIsNotOneValueIsWrittenAsNull) {
  json::Writer w(json::Layout::Compact);
  w.beginArray();
  // Empty text, an unfinished object and two values each become one null, and the array's commas
  // still come out right.
  w.raw("");
  w.raw("{\"a\":");
  w.raw("1 2");
  w.endArray();
  EXPECT_EQ(w.text(), "[null,null,null]");
}

TEST(WriterTest, RawWritesBytesThatAreNotUtf8AsReplacementCharacters) {
  struct {
    std::string raw;
    std::string out;
  } cases[] = {
      {"\"caf\xe9\"", R"("caf\ufffd")"},
      {"\"\xe2\x82\"", R"("\ufffd\ufffd")"},                      // cut short by the quote
      {"\"\x80\xbf\"", R"("\ufffd\ufffd")"},                      // continuation bytes alone
      {"\"\xc0\x80\"", R"("\ufffd\ufffd")"},                      // overlong
      {"\"\xed\xa0\x80\"", R"("\ufffd\ufffd\ufffd")"},            // a surrogate
      {"\"\xf4\x90\x80\x80\"", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
      {"{\"\xff\":[\"\xe2\x80\xa9\xe2\x80\"]}", R"({"\ufffd":["\u2029\ufffd\ufffd"]})"},
      {"\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82 \\u00e9\"",
       "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82 \\u00e9\""},
      {"[\"\x7f\xc2\x9b\",{\"\xc2\x85\":1}]", R"(["\u007f\u009b",{"\u0085":1}])"},
  };
  for (const auto& c : cases) {
    json::Writer w(json::Layout::Compact);
    w.raw(c.raw);
    EXPECT_EQ(w.text(), c.out) << c.raw;
    // The same rule as for strings written whole.
    if (c.raw.front() == '"' && c.raw.find('\\') == std::string::npos) {
      EXPECT_EQ(c.out, json::quote(c.raw.substr(1, c.raw.size() - 2)));
    }
  }
}

TEST(WriterTest, RawWritesEscapesOfLoneSurrogatesAsReplacementCharacters) {
  struct {
    std::string raw;
    std::string out;
  } cases[] = {
      {R"("\ud800")", R"("\ufffd")"},
      {R"("a\uDC00b")", R"("a\ufffdb")"},                                    // a low one alone
      {R"("\uD83D\uDE00 \ud83d\ude00")", R"("\uD83D\uDE00 \ud83d\ude00")"},  // pairs kept
      {R"("\ude00\ud83d")", R"("\ufffd\ufffd")"},                            // the wrong way round
      {R"("\ud800\ud800\udc00")", R"("\ufffd\ud800\udc00")"},
      {R"("\ud83d\u0041")", R"("\ufffd\u0041")"},
      {R"("\ud800\\udc00")", R"("\ufffd\\udc00")"},  // an escaped backslash between
      {R"({"\udbff":["\ud800"]})", R"({"\ufffd":["\ufffd"]})"},
      {R"("\u0085\u007f\u2028")", R"("\u0085\u007f\u2028")"},  // other escapes as written
  };
  for (const auto& c : cases) {
    json::Writer w(json::Layout::Compact);
    w.raw(c.raw);
    EXPECT_EQ(w.text(), c.out) << c.raw;
  }
}

// A document that takes every kind of writing: escapes, raw values, long
// strings and runs of indentation longer than any fixed piece.
void writeEveryKind(json::Writer& w) {
  // With the object and list around it, the innermost string sits at depth 72, that is 144 spaces
  // of indentation.
  const std::string deep = std::string(70, '[') + "\"x\xff<\"" + std::string(70, ']');
  // Over 130,000 bytes, with a newline, '<' and U+2028 between the two plain runs.
  const std::string longText =
      std::string(100000, 'a') + "\n<\xe2\x80\xa8" + std::string(30000, 'b');
  w.beginObject();
  w.key("k\x01");
  w.string(longText);
  w.key("n");
  w.integer(-42);
  w.key("list");
  w.beginArray();
  w.boolean(true);
  w.null();
  w.raw(deep);
  // The long string also passes through raw, so its escaping is done by the relayout code.
  w.raw("{\"a\" : [1, {}], \"b\": \"" + longText + "\"}");
  // Becomes null in both writers.
  w.raw("not json");
  w.beginObject();
  w.endObject();
  w.endArray();
  w.endObject();
}

TEST(WriterTest, WritingThroughABlockWriterGivesTheSameText) {
  for (json::Layout layout : {json::Layout::Indented, json::Layout::Compact}) {
    json::Writer whole(layout);
    writeEveryKind(whole);
    std::string streamed;
    std::size_t blocks = 0;
    BlockWriter out([&](std::string_view block) {
      streamed.append(block);
      ++blocks;
    });
    json::Writer w(layout, out);
    writeEveryKind(w);
    // flush hands on what the BlockWriter still holds before the texts are compared.
    out.flush();
    EXPECT_EQ(streamed, whole.text());
    // A writer with a sink keeps none of the text.
    EXPECT_EQ(w.text(), "");
    // More than two blocks shows the output was streamed, not gathered into one.
    EXPECT_GT(blocks, 2u);
  }
}

TEST(QuoteTest, QuotingThroughABlockWriterGivesTheSameText) {
  // 70,000 plain bytes, then a quote, backslash, 0x1f, <>&, U+2028 and a lead byte cut short by
  // 'y'.
  const std::string s =
      std::string(70000, 'x') + "\"\\\x1f<>&\xe2\x80\xa8\xc3" + std::string(20, 'y');
  std::string streamed;
  BlockWriter out([&](std::string_view block) { streamed.append(block); });
  json::appendQuoted(out, s);
  out.flush();
  // The string and BlockWriter overloads of add must give the same bytes.
  EXPECT_EQ(streamed, json::quote(s));
}

}  // namespace

TEST(EncodeMapTest, WritesKeysInByteOrderWithTheUsualEscaping) {
  // "Z" sorts first since upper-case letters have lower byte values; '+' needs no escape and the
  // empty value stays "".
  EXPECT_EQ(json::encodeMap({{"phone", "+91"}, {"code", "1<2"}, {"Z", ""}}),
            R"({"Z":"","code":"1\u003c2","phone":"+91"})");
  EXPECT_EQ(json::encodeMap({}), "{}");
}
