/*
 * Checks the notice's exact text: each word is quoted, a space stays inside its quotes, a bell
 * shows as \a, and an empty word still appears as "".
 */
#include "ignored_words.h"

#include <gtest/gtest.h>

#include <vector>

TEST(IgnoredWordsNote, QuotesEachWordAndGivesTheReason) {
  const std::vector<std::string> words = {"15", "two words", "bell\a"};
  EXPECT_EQ(ignoredWordsNote(words, "forget takes one id"),
            "vumo: ignoring \"15\" \"two words\" \"bell\\a\" (forget takes one id)\n");
}

TEST(IgnoredWordsNote, AnEmptyWordStillShows) {
  const std::vector<std::string> words = {""};
  EXPECT_EQ(ignoredWordsNote(words, "whoami takes no words"),
            "vumo: ignoring \"\" (whoami takes no words)\n");
}
