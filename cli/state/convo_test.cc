/*
 * Tests the conversation memory without touching the file or the lock. The tests cover decoding
 * and encoding conversation.json, the freshness window, the capped history append, trimming a
 * record to a byte limit, and choosing which memory a finished turn is added to. Each test builds
 * Convo values directly and checks the free functions declared in state/convo.h.
 */
#include "state/convo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Builds n alternating messages, user first, with contents m0, m1 and so on; the index in each
// content lets a test tell which message ended up first after trimming.
std::vector<ChatMessage> messages(int n) {
  std::vector<ChatMessage> list;
  for (int i = 0; i < n; ++i)
    list.push_back({i % 2 ? "assistant" : "user", "m" + std::to_string(i)});
  return list;
}

TEST(ConvoTest, DecodesTheFileRecord) {
  const Convo c = decodeConvo(R"({
  "thread_id": 42,
  "history": [
    {"role": "user", "content": "hi \u003c"},
    {"role": "assistant", "content": "hello"}
  ],
  "at": "2025-03-14T09:26:53.58979+05:30"
})");
  EXPECT_EQ(c.threadId, 42);
  ASSERT_TRUE(c.history);
  ASSERT_EQ(c.history->size(), 2u);
  EXPECT_EQ((*c.history)[0].role, "user");
  EXPECT_EQ((*c.history)[0].content, "hi <");
  EXPECT_EQ((*c.history)[1].content, "hello");
  // The time keeps its +05:30 offset and its fraction digits, so formatting gives back the file's
  // own text.
  EXPECT_EQ(formatRFC3339(c.at), "2025-03-14T09:26:53.58979+05:30");
}

TEST(ConvoTest, KeepsNullAndEmptyHistoriesApart) {
  struct {
    const char* text;
    bool hasList;
    std::size_t size;
  } cases[] = {
      {R"({"thread_id": 1})", false, 0},
      {R"({"history": null})", false, 0},
      {R"({"history": []})", true, 0},
      {R"({"HISTORY": [{}], "Thread_ID": 3})", true, 1},
      {R"({"history": [null, {"role": "user"}]})", true, 2},
      {R"({"history": "none"})", false, 0},
      {R"({"history": [{"role": 1, "content": "kept"}]})", true, 1},
  };
  // History is none when the key is missing, null or not an array. Any array gives a list of that
  // many entries, even [] or one holding null and partial objects. The HISTORY row shows that key
  // names match without regard to case.
  for (const auto& c : cases) {
    const Convo got = decodeConvo(c.text);
    EXPECT_EQ(got.history.has_value(), c.hasList) << c.text;
    if (got.history) {
      EXPECT_EQ(got.history->size(), c.size) << c.text;
    }
  }
  // A role of the wrong type does not drop the message: its content still decodes.
  EXPECT_EQ(decodeConvo(R"({"history": [{"role": 1, "content": "kept"}]})").history->at(0).content,
            "kept");
}

TEST(ConvoTest, AWrongTypeLeavesOnlyThatField) {
  // Only thread_id has the wrong type (a string), so it stays 0 while history and at decode
  // normally; each field is read on its own.
  const Convo c = decodeConvo(R"({"thread_id": "7", "history": [], "at": "2025-03-14T03:56:53Z"})");
  EXPECT_EQ(c.threadId, 0);
  EXPECT_TRUE(c.history);
  EXPECT_EQ(c.at.seconds, 1741924613);
}

TEST(ConvoTest, AnUnreadableTimeIsTheZeroTime) {
  // Missing, null, unparseable or numeric times, and texts that are not a JSON object, all leave
  // at as the zero time, which isFresh never counts as fresh against the current clock.
  const char* texts[] = {
      R"({"thread_id": 5})",
      R"({"thread_id": 5, "at": null})",
      R"({"thread_id": 5, "at": "yesterday"})",
      R"({"thread_id": 5, "at": 1741924613})",
      "not json",
      "",
      R"([{"thread_id": 5}])",
  };
  for (const char* text : texts) {
    const Convo c = decodeConvo(text);
    EXPECT_TRUE(isZero(c.at)) << text;
    EXPECT_FALSE(isFresh(c, localNow())) << text;
  }
}

TEST(ConvoTest, EncodesFieldsInOrderIndented) {
  Convo c;
  c.threadId = 9;
  c.history = std::vector<ChatMessage>{{"user", "a<b & \"c\""}, {"assistant", ""}};
  // 120000000 nanoseconds is written as .12 once trailing zeros are trimmed.
  c.at = WallTime{1741924613, 120000000, 0};
  EXPECT_EQ(encodeConvo(c), R"({
  "thread_id": 9,
  "history": [
    {
      "role": "user",
      "content": "a\u003cb \u0026 \"c\""
    },
    {
      "role": "assistant",
      "content": ""
    }
  ],
  "at": "2025-03-14T03:56:53.12Z"
})");
  // A default Convo writes thread 0, history null (no list at all) and the zero time.
  EXPECT_EQ(encodeConvo(Convo{}), R"({
  "thread_id": 0,
  "history": null,
  "at": "0001-01-01T00:00:00Z"
})");
}

TEST(ConvoTest, FreshForExactlyThirtyMinutes) {
  Convo c;
  // The record's offset of 19800 s plays no part: only seconds and nanoseconds count toward the
  // 1800-second lifetime.
  c.at = WallTime{1741924613, 500, 19800};
  const auto at = [](std::int64_t s, std::int32_t ns) { return WallTime{s, ns, 0}; };
  // Exactly 1800 s later with equal nanoseconds is still fresh; one nanosecond more is not.
  EXPECT_TRUE(isFresh(c, at(1741924613 + 1800, 500)));
  EXPECT_FALSE(isFresh(c, at(1741924613 + 1800, 501)));
  // A now a day before the record gives a negative span, which counts as within the lifetime.
  EXPECT_TRUE(isFresh(c, at(1741924613 - 86400, 0)));  // recorded in the future
}

TEST(ConvoTest, AppendKeepsTheLastTwentyMessages) {
  struct {
    int before;
    std::size_t after;
    std::string first;
  } cases[] = {
      {0, 2, "question"},
      {18, 20, "m0"},
      {20, 20, "m2"},
      {25, 20, "m7"},  // the eighth of the old list, whatever its role
  };
  // The history grows by two, capped at 20. From 25 it reaches 27 and drops the seven oldest, so
  // m7 leads. From 20 it reaches 22 and drops two, leaving m2 first. From 18 it reaches exactly 20
  // and drops none.
  for (const auto& c : cases) {
    Convo memory;
    memory.history = messages(c.before);
    appendExchange(memory, "question", "answer");
    ASSERT_EQ(memory.history->size(), c.after) << c.before;
    EXPECT_EQ(memory.history->front().content, c.first) << c.before;
    // The exchange always sits at the end, the user's message followed by the reply.
    const ChatMessage& user = (*memory.history)[c.after - 2];
    const ChatMessage& assistant = (*memory.history)[c.after - 1];
    EXPECT_EQ(user.role + ":" + user.content, "user:question");
    EXPECT_EQ(assistant.role + ":" + assistant.content, "assistant:answer");
  }
  // Appending to a Convo with no history creates one, and an empty reply is still kept as a
  // message.
  Convo empty;
  appendExchange(empty, "q", "");
  ASSERT_EQ(empty.history->size(), 2u);
  EXPECT_EQ(empty.history->back().content, "");
}

TEST(ConvoTest, FitDropsTheFewestOldestMessages) {
  // Each string grows when written: escapes, and a byte that is not UTF-8.
  const std::vector<ChatMessage> all{
      {"user", std::string(40, '<')}, {"assistant", "caf\xc3"}, {"user", "x"}, {"assistant", "&&"}};
  // The record holding the newest `n` messages of `all`.
  const auto newest = [&](std::size_t n) {
    // A fixed thread and time keep every other part of the record the same size, so encodings
    // differ only by the messages kept.
    Convo c;
    c.threadId = 7;
    c.at = WallTime{1741924613, 0, 0};
    c.history = std::vector<ChatMessage>(all.end() - static_cast<std::ptrdiff_t>(n), all.end());
    return c;
  };
  // bare is the size with no messages at all; below it no number of drops can meet the limit, so
  // the size check is skipped for those limits.
  const std::size_t bare = encodeConvo(newest(0)).size();
  // Every limit from 0 to one past the full size is tried, so each boundary where one more message
  // has to go is crossed.
  for (std::size_t limit = 0; limit <= encodeConvo(newest(all.size())).size() + 1; ++limit) {
    Convo c = newest(all.size());
    fitConvo(c, limit);
    const std::size_t kept = c.history->size();
    // Whatever fitConvo keeps must be exactly the newest `kept` messages, unchanged and in order.
    EXPECT_EQ(encodeConvo(c), encodeConvo(newest(kept))) << limit;
    if (limit >= bare) {
      EXPECT_LE(encodeConvo(c).size(), limit) << limit;
    }
    if (kept < all.size()) {
      // The fewest were dropped: keeping one more message would exceed the limit.
      EXPECT_GT(encodeConvo(newest(kept + 1)).size(), limit) << limit;
    }
  }
}

// A turn goes on the file's record as it is when the turn ends, so that
// turns of other chats recorded meanwhile stay, but only on its own thread.
TEST(ConvoTest, ATurnIsAddedToTheFileWhenItWentOnTheFilesThread) {
  // A memory on `thread` with `messageCount` messages and the given start.
  const auto memory = [](std::int64_t thread, int messageCount, Start start = Start::Continue) {
    Convo c;
    c.threadId = thread;
    c.history = messages(messageCount);
    c.start = start;
    return c;
  };
  struct {
    const char* name;
    Convo turn;
    std::optional<Convo> found;
    std::size_t base;  // messages in the memory the turn is added to
  } cases[] = {
      {"the same thread", memory(7, 2), memory(7, 6), 6},
      {"no thread from either", memory(0, 0), memory(0, 4), 4},
      {"nothing found", memory(7, 2), std::nullopt, 0},
      {"another thread", memory(7, 2), memory(9, 6), 2},
      {"a fresh start", memory(7, 0, Start::Fresh), memory(7, 6), 0},
  };
  // On the same thread the found record (6 messages) is the base, and thread 0 on both sides
  // counts as the same thread. Nothing found gives an empty base. Another thread, or a Fresh
  // start, falls back to the turn's own memory (2 messages, and 0 for the fresh turn).
  for (const auto& c : cases) {
    const Convo base = recordBase(c.turn, c.found);
    EXPECT_EQ(base.history ? base.history->size() : 0, c.base) << c.name;
    // In every case the base carries the turn's thread id, even when the found record was on
    // another thread.
    EXPECT_EQ(base.threadId, c.turn.threadId) << c.name;
  }
}

}  // namespace
