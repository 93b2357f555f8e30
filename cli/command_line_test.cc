/*
 * Pins down how the command line is split: valued flags and their values, the end-of-flags word,
 * words that only resemble flags, unknown-flag messages with their suggestions, where --json is
 * taken out and which words ask for help.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// Same flag kinds as the login command's, so the cases cover a valued flag beside a switch.
constexpr FlagSpec kLogin[] = {
    {"--phone", FlagKind::Valued}, {"--code", FlagKind::Valued}, {"--no-prompt", FlagKind::Switch}};

TEST(SplitFlagsTest, ValuedFlagsTakeTheNextWordOrWhatFollowsEquals) {
  struct Case {
    Words words;
    const char* phone;  // nullptr: the flag was not given
    Words rest;
  } cases[] = {
      {{"--phone", "98765"}, "98765", {}},
      {{"--phone=98765"}, "98765", {}},
      {{"--phone="}, "", {}},
      {{"--phone=", "--phone", "98765"}, "", {}},
      {{"--phone"}, "", {}},
      {{"--phone", "--code"}, "--code", {}},
      {{"--phone", "-h"}, "-h", {}},
      {{"--phone", "--", "x"}, "", {"x"}},
      {{"x", "--phone", "1", "--phone", "2", "y"}, "1", {"x", "y"}},
      {{"--phone=a=b"}, "a=b", {}},
      {{}, nullptr, {}},
  };
  for (const Case& c : cases) {
    const SplitWords s = splitFlags(c.words, kLogin, "login");
    const std::string shown = ::testing::PrintToString(c.words);
    ASSERT_FALSE(s.error) << shown << ": " << s.error.text;
    EXPECT_EQ(s.flags.has("--phone"), c.phone != nullptr) << shown;
    if (c.phone) {
      // With "--phone" given twice, value returns the first, which is why "--phone=", "--phone",
      // "98765" expects an empty phone.
      EXPECT_EQ(s.flags.value("--phone"), c.phone) << shown;
    }
    EXPECT_EQ(s.words, c.rest) << shown;
  }
}

// Only the first "--" ends the flags: the second "--", "--help" and "-h" after it stay words, and
// no --help is recorded.
TEST(SplitFlagsTest, DoubleDashEndsTheFlags) {
  constexpr FlagSpec chat[] = {{"--new", FlagKind::Switch}};
  const SplitWords s =
      splitFlags({"--new", "hi", "--", "--new", "--help", "--", "-h", "--x"}, chat, "chat");
  ASSERT_FALSE(s.error) << s.error.text;
  EXPECT_TRUE(s.flags.has("--new"));
  EXPECT_FALSE(s.flags.has("--help"));
  EXPECT_EQ(s.words, (Words{"hi", "--new", "--help", "--", "-h", "--x"}));
}

// Words with one dash, a lone dash, an empty word and text that merely contains "--new" pass
// through unchanged.
TEST(SplitFlagsTest, SingleDashWordsAndAlikeStayWords) {
  const SplitWords s =
      splitFlags({"-5", "degrees", "-", "-new", "what --new", "", "-H"}, kLogin, "login");
  ASSERT_FALSE(s.error) << s.error.text;
  EXPECT_EQ(s.words, (Words{"-5", "degrees", "-", "-new", "what --new", "", "-H"}));
}

// Lookup is case-sensitive yet "--New" still gets a suggestion; another command's flag, a word
// holding a space and "---" get none, and each failure leaves the words empty.
TEST(SplitFlagsTest, UnknownFlagsNameTheCommandAndTheFlagMeant) {
  constexpr FlagSpec chat[] = {{"--new", FlagKind::Switch}, {"--events", FlagKind::Switch}};
  struct Case {
    Words words;
    const char* error;
  } cases[] = {
      {{"--nwe", "yes"}, "unknown flag --nwe for chat (did you mean --new?)"},
      {{"hi", "--evnets"}, "unknown flag --evnets for chat (did you mean --events?)"},
      {{"--jsno"}, "unknown flag --jsno for chat (did you mean --json?)"},
      {{"--new=1"}, "unknown flag --new=1 for chat (did you mean --new?)"},
      {{"--help=1"}, "unknown flag --help=1 for chat (did you mean --help?)"},
      {{"--phone", "1"}, "unknown flag --phone for chat"},
      {{"--new hello"}, "unknown flag --new hello for chat"},
      {{"---"}, "unknown flag --- for chat"},
      {{"--New"}, "unknown flag --New for chat (did you mean --new?)"},
  };
  for (const Case& c : cases) {
    const SplitWords s = splitFlags(c.words, chat, "chat");
    EXPECT_EQ(s.error.text, c.error) << ::testing::PrintToString(c.words);
    EXPECT_TRUE(s.words.empty());
  }
}

// Every --json before the first "--" goes, even before the command word, and only that exact
// spelling counts.
TEST(ScanArgumentsTest, JsonIsTakenOutBeforeTheFirstDoubleDashOnly) {
  const std::string_view given[] = {"--json", "chat", "--json", "hi", "--", "--json", "--"};
  const Arguments a = scanArguments(given);
  EXPECT_TRUE(a.json);
  EXPECT_EQ(a.words, (Words{"chat", "hi", "--", "--json", "--"}));
  const std::string_view plain[] = {"chat", "--json=1", "-json", "--JSON"};
  EXPECT_FALSE(scanArguments(plain).json);
}

TEST(AsksForHelpTest, OnlyExactHelpWordsBeforeTheDoubleDash) {
  EXPECT_TRUE(asksForHelp({"a", "-h"}));
  EXPECT_TRUE(asksForHelp({"--help", "--"}));
  EXPECT_FALSE(asksForHelp({"--", "--help", "-h"}));
  EXPECT_FALSE(asksForHelp({"--help=1", "-H", "-hh", "what --help"}));
}

}  // namespace
