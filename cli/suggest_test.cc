/*
 * Tests the edit distance and the two suggestion lookups built on it, using small word lists
 * shaped like a command line's subcommands and flags.
 */
#include "suggest.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(EditDistanceTest, CountsCharactersNotBytes) {
  struct Case {
    std::string_view a, b;
    std::size_t want;
  } cases[] = {
      {"", "", 0},
      {"new", "new", 0},
      {"nwe", "new", 2},
      {"", "abc", 3},
      {"devics", "devices", 1},
      {"dévices", "devices", 1},
      {"kitten", "sitting", 3},
      {"\xff", "\xfe", 1},
      {"\xff", "\xef\xbf\xbd", 1},
  };
  // Each pair is checked in both orders because the distance is symmetric. 'dévices' is one edit
  // because é counts as one character. Two different invalid bytes, or an invalid byte against a
  // valid multibyte character, differ by one substitution.
  for (const Case& c : cases) {
    EXPECT_EQ(editDistance(c.a, c.b), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(editDistance(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

TEST(ClosestWordTest, OnlyOneWordWithinTwoEdits) {
  constexpr std::string_view words[] = {"do", "me", "memory", "devices", "-h", "-v"};
  struct Case {
    std::string_view typed;
    std::optional<std::string_view> want;
  } cases[] = {
      {"devics", "devices"}, {"Devices", "devices"}, {"DEVICES", "devices"},
      {"DEVICS", "devices"}, {"MEMORY", "memory"},   {"dp", "do"},
      {"x", std::nullopt},  // do, me, -h and -v are all two edits away
      {"mem", "me"},         {"memroy", "memory"},   {"device-list", std::nullopt},
      {"me", std::nullopt},  // known: nothing to suggest
  };
  // devics, dp, mem and memroy each have a single nearest word within two edits. x ties at two
  // edits with several words, and device-list is more than two edits from all of them, so both
  // give nothing.
  for (const Case& c : cases) EXPECT_EQ(closestWord(c.typed, words), c.want) << c.typed;
}

TEST(CompletedOrClosestTest, AWordBegunByTheTypedOneComesFirst) {
  constexpr std::string_view words[] = {"do",     "me",    "memory", "schedules",
                                        "skills", "login", "logout"};
  struct Case {
    std::string_view typed;
    std::optional<std::string_view> want;
  } cases[] = {
      {"mem", "memory"},     {"sched", "schedules"}, {"s", std::nullopt},
      {"log", std::nullopt},  // begins two words; two edits from both
      {"logn", "login"},     {"", std::nullopt},     {"SCHED", "schedules"},
  };
  // A unique prefix wins before edit distance, so mem completes to memory though me is one edit
  // away. s begins both schedules and skills, and log begins both login and logout, so each falls
  // back to closestWord, which finds a tie. The empty word begins nothing and ties too.
  for (const Case& c : cases) EXPECT_EQ(completedOrClosest(c.typed, words), c.want) << c.typed;
}

}  // namespace
