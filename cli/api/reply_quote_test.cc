#include "api/reply_quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QuoteReply, HidesEverySessionToken) {
  const struct {
    const char* reply;
    const char* secret;
    const char* shown;
  } cases[] = {
      {R"({"session_token":"REAL"} trailing)", "", R"({"session_token":"***"} trailing)"},
      {R"({"SESSION_token" :	"REAL"})", "", R"({"SESSION_token" :	"***"})"},
      {R"({"session\u005Ftoken":"RE\"AL"})", "", R"({"session\u005Ftoken":"***"})"},
      {R"([{"a":{"session_token":"REAL"}}])", "", R"([{"a":{"session_token":"***"}}])"},
      {R"({"session_token":"REAL)", "", R"({"session_token":"***")"},
      {R"({"session_token":"","session_token":12})", "",
       R"({"session_token":"","session_token":12})"},
      // Only ASCII letters fold: these keys name other fields.
      {R"({"session\u007ftoken":"x","sessionXtoken":"y"})", "",
       R"({"session\u007ftoken":"x","sessionXtoken":"y"})"},
      {R"({"session_token_2":"x","a":"session_token"})", "",
       R"({"session_token_2":"x","a":"session_token"})"},
      {R"(bad tok-1tok-1 "tok-1")", "tok-1", R"(bad ****** "***")"},
      {"no secret here", "", "no secret here"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteReply(c.reply, c.secret), c.shown) << c.reply;
}

TEST(QuoteReply, CutsAt512BytesOnACharacterBoundary) {
  const std::string ascii(512, 'a');
  EXPECT_EQ(quoteReply(ascii), ascii);
  EXPECT_EQ(quoteReply(ascii + "b"), ascii + "…");
  // A four-byte character across the limit goes whole.
  EXPECT_EQ(quoteReply(std::string(510, 'a') + "\U0001F600" + "b"), std::string(510, 'a') + "…");
  EXPECT_EQ(quoteReply(std::string(508, 'a') + "\U0001F600" + "b"),
            std::string(508, 'a') + "\U0001F600" + "…");
  // Damaged text: no more than a character's worth is given back.
  EXPECT_EQ(quoteReply(std::string(600, '\x80')), std::string(509, '\x80') + "…");
  // The limit counts what is shown, after the masks.
  const std::string masked = R"({"session_token":")" + std::string(1000, 't') + R"("})";
  EXPECT_EQ(quoteReply(masked), R"({"session_token":"***"})");
}

TEST(WithoutSecretInStrings, ReadsEachStringWithItsEscapes) {
  const struct {
    const char* json;
    const char* shown;
  } cases[] = {
      {R"({"a":"x tok1 y"})", R"({"a":"x *** y"})"},
      {R"({"a":"\u0074ok1 and tok\u0031"})", R"({"a":"*** and ***"})"},
      {R"({"tok1":[{"b":"tok1<"}],"n":1})", R"({"***":[{"b":"***\u003c"}],"n":1})"},
      // Strings without it stay as written, escapes and all.
      {R"({"a":"tok\/","b":"\u0041 <"})", R"({"a":"tok\/","b":"\u0041 <"})"},
      {R"(["tok","1"])", R"(["tok","1"])"},
      {R"("tok1tok1")", R"("******")"},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutSecretInStrings(c.json, "tok1"), c.shown) << c.json;
  // A token with a quote in it is found as the escape spells it.
  EXPECT_EQ(withoutSecretInStrings(R"({"a":"t\"k"})", R"(t"k)"), R"({"a":"***"})");
  EXPECT_EQ(withoutSecretInStrings(R"({"a":"tok1"})", ""), R"({"a":"tok1"})");
}

}  // namespace

TEST(WithoutTokenInReply, MasksTheTokenKeepingJsonAndEveryOtherByte) {
  constexpr const char* kToken = "tok-12345678";
  const struct {
    const char* reply;
    const char* shown;  // nullptr: nothing to hide, the reply stays as it came
  } cases[] = {
      {R"({"a": "x tok-12345678 y",  "n":1.50})", R"({"a": "x *** y",  "n":1.50})"},
      // Spelled with escapes, it is still the token; the string is written anew.
      {R"({"a":"\u0074ok-12345678\n"})", R"({"a":"***\n"})"},
      {R"({"tok-12345678":1})", R"({"***":1})"},
      // An escape right before it: the string holds no token, its spelling does.
      {R"({"a":"x\tok-12345678"})", R"({"a":"***"})"},
      // Escapes that spell no character of the token need no decoding.
      {R"({"a":"line\none \"q\" \u00e9","b":"tok"})", nullptr},
      // Not JSON: every occurrence, wherever it stands.
      {"plain tok-12345678 text", "plain *** text"},
      {"nothing here", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> hidden = withoutTokenInReply(c.reply, kToken);
    if (c.shown == nullptr) {
      EXPECT_FALSE(hidden) << c.reply;
    } else {
      EXPECT_EQ(hidden.value_or("(none)"), c.shown) << c.reply;
    }
  }
  // A token shorter than 8 characters is not looked for.
  EXPECT_FALSE(withoutTokenInReply(R"({"a":"tok"})", "tok"));
}
