/*
 * Checks openingLine, the first line a chat prints: a Convo with a zero thread id and no or empty
 * history opens a new conversation, while either a nonzero id or saved messages continues it,
 * naming the record's age in whole minutes rounded down.
 */
#include "commands/chat_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(ChatSessionTest, OpeningLineSaysWhetherTheConversationGoesOn) {
  const WallTime now{1'700'000'000, 0, 19'800};
  const std::vector<ChatMessage> said = {{"user", "quote"}, {"assistant", "84"}};
  const std::string goesOn = " (`vumo chat --new` starts afresh). Ctrl-D leaves.\n";
  struct {
    std::int64_t threadId;
    std::optional<std::vector<ChatMessage>> history;
    std::int64_t secondsAgo;
    std::string line;
  } cases[] = {
      {0, std::nullopt, 0, "New conversation. Ctrl-D leaves.\n"},
      {0, std::vector<ChatMessage>{}, 60, "New conversation. Ctrl-D leaves.\n"},
      {21, std::nullopt, 5 * 60 + 59, "Continuing the conversation from 5 minutes ago" + goesOn},
      {0, said, 29 * 60, "Continuing the conversation from 29 minutes ago" + goesOn},
      {21, said, 60, "Continuing the conversation from 1 minute ago" + goesOn},
      {21, said, 59, "Continuing the conversation from less than a minute ago" + goesOn},
      // A record stamped ahead of this clock (another machine's) is just now.
      {21, said, -600, "Continuing the conversation from less than a minute ago" + goesOn},
  };
  for (const auto& c : cases) {
    Convo memory;
    memory.threadId = c.threadId;
    memory.history = c.history;
    memory.at = now;
    // The record is stamped secondsAgo before now: 359 seconds reads as 5 minutes, 59 as less than
    // a minute, and -600 puts it ten minutes ahead, which also reads as less than a minute.
    memory.at.seconds -= c.secondsAgo;
    EXPECT_EQ(openingLine(memory, now), c.line) << c.secondsAgo;
  }
}

}  // namespace
