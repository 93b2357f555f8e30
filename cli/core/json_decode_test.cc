/*
 * Tests for decoding JSON text into records through a field table, and for building generic values
 * with parseValue. Entry covers each kind of field: names, flags and counts read straight into
 * members, and raw text, string lists, nested records and generic values read through small
 * functions. Each test decodes one text and then checks the result code (Ok, WrongType or Invalid)
 * and which fields changed. Together they cover key matching, nulls, wrong types, whole-text
 * validity, the nesting limit, integer range, raw text, number conversion and string escapes.
 */
#include "core/json_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json_scan.h"

namespace {

using json::Decoded;
using json::Reader;

// A record of every field type, decoded the way callers decode theirs.
struct Entry {
  // The default "unset" lets a test tell a field that was never written from one that was.
  std::string name = "unset";
  bool connected = false;
  // -1 marks a count that no member filled.
  std::int64_t count = -1;
  // Receives the member's text as it stood in the input, through Reader::raw.
  std::string extra;  // raw
  std::vector<std::string> tags;
  std::vector<Entry> children;
  // Holds any JSON value, built by Reader::read into json::Value.
  json::Value any;
};

bool decodeExtra(Reader& r, Entry& e) { return r.raw(e.extra); }

bool decodeTags(Reader& r, Entry& e) {
  // Each element gets an empty string first and is then read into it, so an element of the wrong
  // type stays as "" in its place: ["a",1,"c"] gives {"a","","c"}.
  return r.array([&](Reader& t) { return t.read(e.tags.emplace_back()); });
}

// Declared ahead because kEntryFields names it, and its body needs kEntryFields to decode each
// child.
bool decodeChildren(Reader& r, Entry& e);

bool decodeAny(Reader& r, Entry& e) { return r.read(e.any); }

// Entries with a member pointer decode straight into that member; entries with a function hand it
// the Reader for that member's value. The keys are spelled in mixed case, but the tests show that
// matching ignores case.
constexpr json::Field<Entry> kEntryFields[] = {
    {"Name", &Entry::name},   {"Connected", &Entry::connected},
    {"Count", &Entry::count}, {"Extra", decodeExtra},
    {"Tags", decodeTags},     {"Children", decodeChildren},
    {"Any", decodeAny},
};

bool decodeChildren(Reader& r, Entry& e) {
  // Each child is appended first and then decoded with this same table, so children nest to any
  // depth the decoder allows.
  return r.array([&](Reader& c) { return c.record(e.children.emplace_back(), kEntryFields); });
}

Decoded decodeEntryText(std::string_view text, Entry& e) {
  return json::decode(text, e, kEntryFields);
}

// A record whose one field is `count`, to try integers on their own.
Decoded decodeCount(std::string_view value, std::int64_t& n) {
  // The count is preset to the caller's n, so a read that fails leaves n as it was. Example: "1.0"
  // with n = 99 gives WrongType and n stays 99.
  Entry e;
  e.count = n;
  // Builds {"count":<value>}, with a lowercase key, from the value text.
  const Decoded d = decodeEntryText(R"({"count":)" + std::string(value) + "}", e);
  n = e.count;
  return d;
}

TEST(DecodeTest, KeysMatchWithoutCaseAndUnknownKeysAreIgnored) {
  Entry e;
  // The unknown member "other" is skipped whole, nested object and array included.
  EXPECT_EQ(decodeEntryText(R"({"NAME":"a","connected":true,"cOuNt":3,"other":{"x":[1]}})", e),
            Decoded::Ok);
  EXPECT_EQ(e.name, "a");
  EXPECT_TRUE(e.connected);
  EXPECT_EQ(e.count, 3);
}

TEST(DecodeTest, EscapedKeysMatchByTheirText) {
  Entry e;
  EXPECT_EQ(decodeEntryText(R"({"N\u0061me":"a\tb"})", e), Decoded::Ok);
  EXPECT_EQ(e.name, "a\tb");
}

TEST(DecodeTest, RepeatedKeyTakesTheLaterValue) {
  Entry e;
  // Both spellings match the same field, so the second write replaces the first.
  EXPECT_EQ(decodeEntryText(R"({"name":"first","Name":"second"})", e), Decoded::Ok);
  EXPECT_EQ(e.name, "second");
}

TEST(DecodeTest, WrongTypeFailsThatFieldAndTheRestIsStillFilled) {
  Entry e;
  EXPECT_EQ(decodeEntryText(
                R"({"name":5,"connected":"yes","count":7,"tags":["a",1,"c"],"extra":{"k":1}})", e),
            Decoded::WrongType);
  EXPECT_EQ(e.name, "unset");
  EXPECT_FALSE(e.connected);
  EXPECT_EQ(e.count, 7);
  EXPECT_EQ(e.tags, (std::vector<std::string>{"a", "", "c"}));
  EXPECT_EQ(e.extra, R"({"k":1})");

  Entry other;
  // A tags object fails only that field and leaves the list empty. The name after it is still
  // read.
  EXPECT_EQ(decodeEntryText(R"({"tags":{"a":["b"]},"name":"n"})", other), Decoded::WrongType);
  EXPECT_TRUE(other.tags.empty());
  EXPECT_EQ(other.name, "n");
}

TEST(DecodeTest, NullLeavesFieldsAsTheyWere) {
  Entry e;
  e.connected = true;
  // Null is Ok and writes nothing, even over a flag already set to true.
  EXPECT_EQ(decodeEntryText(R"({"name":null,"connected":null,"count":null,"tags":null})", e),
            Decoded::Ok);
  EXPECT_EQ(e.name, "unset");
  EXPECT_TRUE(e.connected);
  EXPECT_EQ(e.count, -1);
  EXPECT_TRUE(e.tags.empty());
}

TEST(DecodeTest, RecordFromNonObjectIsWrongTypeAndFromNullIsOk) {
  // A record can only come from an object, so each of these is WrongType.
  for (const char* text : {"[]", "\"x\"", "1", "true"}) {
    Entry e;
    EXPECT_EQ(decodeEntryText(text, e), Decoded::WrongType) << text;
  }
  Entry e;
  // Null at the root, with white space around it, leaves the record untouched.
  EXPECT_EQ(decodeEntryText(" null ", e), Decoded::Ok);
  EXPECT_EQ(e.name, "unset");
}

TEST(DecodeTest, InvalidTextFillsNothing) {
  const std::string cases[] = {
      "",
      "  ",
      "OK",
      R"({"name":"a"} x)",
      R"({"name":"a"}{})",
      R"({"name":"a",})",
      R"({"name":"a","count":1)",
      R"({"name":"a","count":01})",
      R"({"name":"a","count":-})",
      R"({"name":"a","count":1.})",
      R"({"name":"a","count":tru})",
      R"({"name":"a","tags":["x",]})",
      R"({"name":"a","tags":["x"}})",
      R"({"name":"a","other":{"k":1]})",
      R"({"name":"a","other":{"k" 1}})",
      R"({"name":"a","other":[1 2]})",
      R"({"name":"a","other":"\x"})",
      R"({"name":"a","other":"\u12g4"})",
      "{\"name\":\"a\",\"other\":\"tab\there\"}",  // a control character in a string
      "{\"name\":\"a\"}\xe9",                      // a stray byte outside any string
      R"({"name":"a","children":[{"name":"b","count":1}, {"name":"c",}]})",
      R"({"name":"a)",
  };
  // Each text below breaks the grammar somewhere, often after "name" has gone by, yet the name
  // stays unset and no child is added. The text is judged whole before any field is written.
  for (const auto& text : cases) {
    Entry e;
    EXPECT_EQ(decodeEntryText(text, e), Decoded::Invalid) << text;
    EXPECT_EQ(e.name, "unset") << text;
    EXPECT_TRUE(e.children.empty()) << text;
  }
}

// Every way a record reads a member, and the root itself, takes exactly the
// texts that the scanner behind re-indenting takes as well formed.
TEST(DecodeTest, EveryReadAcceptsTheSameGrammarAsTheScanner) {
  // Valid and invalid values side by side: number forms, literals, escapes, control and non-UTF-8
  // bytes, long strings, and broken containers.
  const std::string values[] = {
      "0",
      "-0",
      "12.50",
      "1e3",
      "-1.5E-7",
      "2e+10",
      "true",
      "false",
      "null",
      " \t\r\n\"x\" \n",
      "",
      "  ",
      "01",
      "+1",
      "-",
      "1.",
      ".5",
      "1e",
      "1e+",
      "0x10",
      "NaN",
      "1 2",
      "tru",
      "True",
      "nul",
      "truex",
      "fals",
      R"("\" \\ \/ \b \f \n \r \t \u00e9 \uD83D\uDE00")",
      R"("\x41")",
      R"("\u12")",
      R"("\u12G4")",
      "\"tab\there\"",
      std::string("\"nul\0\"", 6),
      "\"\x7f\"",
      "\"\xff\xfe broken\"",
      "\"open",
      "\"" + std::string(29, 'a') + "\\\"\"",
      "\"" + std::string(29, 'a') + "\n\"",
      "{}",
      "[]",
      "[ ]",
      R"({"a":[1,{"b":null}],"c":"d"})",
      R"( { "a" : 1 , "b" : [ true , false ] } )",
      R"([{"name":"x","count":2},null,{}])",
      R"([{"name":"x","count":2},null,{},])",
      "[1,]",
      "[,1]",
      R"({"a":1,})",
      R"({"a"})",
      R"({"a" 1})",
      "{1:2}",
      R"({'a':1})",
      "[1 2]",
      "[1}",
      R"({"a":1])",
      "[[]",
      "[]]",
      "{}{}",
      "[1]x",
      "[\v1]",
      "[\"a\"\xe9]",
      "{\"k\xe9\":1}",
      "[\"a\",",
      "{\"a\":",
      "[\"a\",\"b\"]",
  };
  const char* members[] = {"name", "connected", "count", "extra",
                           "tags", "children",  "any",   "other"};
  for (const std::string& value : values) {
    Entry e;
    // For the value at the root, decode fails as Invalid exactly when json::isValid rejects the
    // text.
    EXPECT_EQ(decodeEntryText(value, e) != Decoded::Invalid, json::isValid(value)) << value;
    for (const char* member : members) {
      // The same value is then placed under every field, and under the unknown key "other", so
      // that each way of reading a member is held to the same grammar.
      const std::string text = "{\"" + std::string(member) + "\":" + value + "}";
      Entry f;
      EXPECT_EQ(decodeEntryText(text, f) != Decoded::Invalid, json::isValid(text)) << text;
    }
  }
}

// Containers count from the root, whether the record decodes them, skips
// them, keeps them raw or builds a generic value from them.
TEST(DecodeTest, NestingIsLimitedFromTheRoot) {
  // nested(3) is "[[[]]]": depth arrays, each one inside the last.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct {
    std::string before;
    int inner;  // containers within the limit inside `before`
    std::string after;
  } cases[] = {
      {R"({"other":)", 9999, "}"},
      {R"({"extra":)", 9999, "}"},
      {R"({"any":)", 9999, "}"},
      {R"({"tags":)", 9999, "}"},
      {R"({"children":[{"any":)", 9997, "}]}"},
      {R"({"children":[{"other":)", 9997, "}]}"},
  };
  // Every case sits at 10000 containers counted from the root, and one more is Invalid. Example:
  // {"children":[{"any": adds a root object, an array and an element object, 3 in all, so 9997
  // inner arrays make 10000.
  for (const auto& c : cases) {
    Entry e;
    EXPECT_NE(decodeEntryText(c.before + nested(c.inner) + c.after, e), Decoded::Invalid)
        << c.before;
    EXPECT_EQ(decodeEntryText(c.before + nested(c.inner + 1) + c.after, e), Decoded::Invalid)
        << c.before;
  }
  Entry e;
  // Raw text at the deepest allowed level is kept unchanged.
  EXPECT_EQ(decodeEntryText(R"({"extra":)" + nested(9999) + "}", e), Decoded::Ok);
  EXPECT_EQ(e.extra, nested(9999));
  // A million unclosed brackets are Invalid, both at the root and inside a generic value.
  EXPECT_EQ(decodeEntryText(std::string(1'000'000, '['), e), Decoded::Invalid);
  EXPECT_EQ(decodeEntryText(R"({"any":)" + std::string(1'000'000, '{'), e), Decoded::Invalid);
}

TEST(DecodeTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  Entry e;
  // The lone \xe9 and the \xff and \xfe bytes each become U+FFFD, which is Ok and not an error.
  EXPECT_EQ(decodeEntryText("{\"name\":\"caf\xe9 \xff\xfe\"}", e), Decoded::Ok);
  EXPECT_EQ(e.name, "caf\uFFFD \uFFFD\uFFFD");
}

TEST(DecodeTest, Int64AcceptsOnlyIntegerSyntaxInRange) {
  struct {
    const char* text;
    bool ok;
    std::int64_t value;
  } cases[] = {
      {"1", true, 1},
      {"-5", true, -5},
      {"-0", true, 0},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 99},
      {"-9223372036854775809", false, 99},
      {"1.0", false, 99},
      {"1e2", false, 99},
      {"1E2", false, 99},
      {"\"1\"", false, 99},
      {"true", false, 99},
  };
  for (const auto& c : cases) {
    // n starts at 99, so every failing case must leave it at 99.
    std::int64_t n = 99;
    const Decoded d = decodeCount(c.text, n);
    EXPECT_EQ(d, c.ok ? Decoded::Ok : Decoded::WrongType) << c.text;
    EXPECT_EQ(n, c.value) << c.text;
  }
}

TEST(DecodeTest, RawKeepsTheTextAsReceived) {
  struct {
    const char* text;
    const char* raw;
  } cases[] = {
      {R"({"extra": { "b" : [1.50, "\u00e9"] } , "name":"x"})", R"({ "b" : [1.50, "\u00e9"] })"},
      {R"({"extra":[ 1e3 ,2 ]
        })",
       "[ 1e3 ,2 ]"},
      {R"({"extra": "a\"b"  })", R"("a\"b")"},
      {R"({"extra": -0.0 })", "-0.0"},
      {R"({"extra":null})", "null"},
      {R"({"extra":true})", "true"},
  };
  for (const auto& c : cases) {
    Entry e;
    EXPECT_EQ(decodeEntryText(c.text, e), Decoded::Ok) << c.text;
    // Spacing, number spelling and escapes inside the raw text are kept byte for byte.
    EXPECT_EQ(e.extra, c.raw) << c.text;
  }
  Entry e;
  EXPECT_EQ(decodeEntryText("{\"extra\":[\"caf\xe9\", \"\\u00e9\"]}", e), Decoded::Ok);
  EXPECT_EQ(e.extra, "[\"caf\uFFFD\", \"\\u00e9\"]");
}

TEST(ParseValueTest, NumbersAreDoubles) {
  json::Value v;
  // 1e-400 underflows to zero and parses. 1e400, which overflows, does not (next test).
  ASSERT_TRUE(json::parseValue(R"([-0, 123456789012345678901234567890, 1.5e-7, 1e-400])", v));
  const json::Elements& a = *v.array();
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(*a[0].number(), 0.0);
  EXPECT_TRUE(std::signbit(*a[0].number()));
  // A 30-digit integer is rounded to the nearest double and does not fail.
  EXPECT_EQ(*a[1].number(), 1.2345678901234568e29);
  EXPECT_EQ(*a[2].number(), 1.5e-7);
  EXPECT_EQ(*a[3].number(), 0.0);  // too small reads as zero, as too large does not
}

TEST(ParseValueTest, NumberOutOfRangeIsWrongType) {
  json::Value v;
  v.v = true;
  // A failed parse leaves the target as it was.
  EXPECT_FALSE(json::parseValue("1e400", v));
  EXPECT_TRUE(*v.boolean());  // untouched

  EXPECT_FALSE(json::parseValue(R"({"a":-1e400,"b":2})", v));
  EXPECT_TRUE(*v.boolean());

  Entry e;
  // Inside a record, an out-of-range number becomes null in the generic value and the rest is
  // still built. The result is WrongType, and later fields are still filled.
  EXPECT_EQ(decodeEntryText(R"({"any":{"a":-1e400,"b":2},"name":"n"})", e), Decoded::WrongType);
  EXPECT_TRUE(e.any.member("a")->isNull());
  EXPECT_EQ(*e.any.member("b")->number(), 2);
  EXPECT_EQ(e.name, "n");
}

// Checking a value decides as building it does, for the whole text too.
TEST(ParseValueTest, CheckFailsExactlyWhereBuildingAValueFails) {
  struct Probe {
    bool built = false;
  };
  // kBuild builds a full value and throws it away, while kCheck only checks the member. The two
  // must return the same result for every text.
  constexpr json::Field<Probe> kBuild[] = {{"v", [](Reader& r, Probe&) {
                                              json::Value v;
                                              return r.read(v);
                                            }}};
  constexpr json::Field<Probe> kCheck[] = {{"v", [](Reader& r, Probe&) { return r.check(); }}};
  const std::string values[] = {
      "1",     "1e308", "1e400", "-1e400", "1e-400", "[1,1e400,2]", R"({"a":{"b":[1e999]}})",
      "\"x\"", "null",  "{}",    "[]",     "[1e400", R"({"a":1,})", R"([{"a":1e400},"\x"])",
  };
  for (const std::string& value : values) {
    // The second text adds an unknown member holding 1e400 after "v", so any difference in how the
    // rest of the text is handled would also show.
    for (const std::string& text : {"{\"v\":" + value + "}", "{\"v\":" + value + ",\"w\":1e400}"}) {
      Probe built, checked;
      EXPECT_EQ(json::decode(text, checked, kCheck), json::decode(text, built, kBuild)) << text;
    }
  }
}

TEST(ParseValueTest, ObjectsKeepOrderAndRepeatedKeysKeepFirstPlace) {
  json::Value v;
  // The repeated "z" keeps its first place but takes the later value 3. "Z" is a different key
  // here, so there are three members.
  ASSERT_TRUE(json::parseValue(R"({"z":1,"a":{"y":null,"x":[true,"s"]},"z":3,"Z":4})", v));
  const json::Members& m = *v.object();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].first, "z");
  EXPECT_EQ(*m[0].second.number(), 3);
  EXPECT_EQ(m[1].first, "a");
  EXPECT_EQ(m[2].first, "Z");
  const json::Value* a = v.member("a");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->member("y")->isNull());
  EXPECT_EQ(*(*a->member("x")->array())[1].string(), "s");
  EXPECT_EQ(v.member("A"), nullptr);  // exact case only
  EXPECT_EQ(v.member("missing"), nullptr);
}

TEST(ParseValueTest, WideObjectWithRepeatedKeys) {
  std::string text = "{";
  // k0 to k99, then k3 and k70 again and the new key k100: 101 members, and the repeats replace
  // their earlier values in place.
  for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k3":"again","k70":"again","k100":1})";
  json::Value v;
  ASSERT_TRUE(json::parseValue(text, v));
  const json::Members& m = *v.object();
  ASSERT_EQ(m.size(), 101u);
  EXPECT_EQ(*m[3].second.string(), "again");
  EXPECT_EQ(*m[70].second.string(), "again");
  EXPECT_EQ(m[100].first, "k100");
}

TEST(ParseValueTest, StringEscapesAreDecoded) {
  struct {
    const char* text;
    std::string value;
  } cases[] = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u00e9\u0000x")", std::string("\xc3\xa9\0x", 4)},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ud83d")", "\xef\xbf\xbd"},    // lone high surrogate
      {R"("\ude00x")", "\xef\xbf\xbdx"},  // lone low surrogate
      {R"("\ud83d\u0041")",
       "\xef\xbf\xbd"
       "A"},  // a pair that does not combine
      {"\"K\xc3\xbc\x63he\"", "K\xc3\xbc\x63he"},
  };
  for (const auto& c : cases) {
    json::Value v;
    ASSERT_TRUE(json::parseValue(c.text, v)) << c.text;
    EXPECT_EQ(*v.string(), c.value) << c.text;
  }
}

TEST(ParseValueTest, DeepNestingWithinTheLimit) {
  // 10000 nested arrays, the limit. The loop steps once per non-empty array, and the innermost
  // array is empty, so it counts 9999.
  const std::string text = std::string(10000, '[') + std::string(10000, ']');
  json::Value v;
  ASSERT_TRUE(json::parseValue(text, v));
  int depth = 0;
  for (const json::Value* p = &v; p->array() && !p->array()->empty(); p = &p->array()->front()) {
    ++depth;
  }
  EXPECT_EQ(depth, 9999);
}

}  // namespace
