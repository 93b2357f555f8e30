/*
 * Checks the chat engine's steps that need no network: strict decoding of one event, how stream
 * lines change a ChatExchange, the exchange's byte bound, the compact request body and the
 * indented JSON-mode result. Stream tests feed lines through handleStreamLine with an observer
 * that does nothing, so only the gathered state is compared.
 */
#include "chat/exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/result.h"

namespace {

// Exactly one JSON value is accepted, with whitespace around it, null and an empty object
// included; trailing text, a second value, a non-string type and a thread_id given as a string, a
// float or 9223372036854775808 (one past the largest int64) each fail the whole event.
TEST(ChatTest, DecodesEventsStrictly) {
  struct {
    std::string json;
    bool ok;
  } cases[] = {
      {R"({"type":"text","delta":"hi"})", true},
      {R"({"TYPE":"done","Thread_Id":-3,"other":[1,{"x":null}]})", true},
      {R"(  {"type":"text"}  )", true},
      {"null", true},
      {"{}", true},
      {"", false},
      {"[DONE]", false},
      {R"("text")", false},
      {"[]", false},
      {R"({"type":"text"} x)", false},
      {R"({"type":"text"}{})", false},
      {R"({"type":"done","thread_id":"7"})", false},
      {R"({"type":"done","thread_id":7.0})", false},
      {R"({"type":"done","thread_id":9223372036854775808})", false},
      {R"({"type":1})", false},
      {R"({"type":"text","delta":"hi")", false},
  };
  for (const auto& c : cases) {
    ChatEvent e;
    EXPECT_EQ(decodeEvent(c.json, e), c.ok) << c.json;
  }
  ChatEvent e;
  // Member names match regardless of case, and a tool_result keeps its text as written, inner
  // spaces included; an explicit null becomes the text "null", while an absent member leaves the
  // optional empty.
  ASSERT_TRUE(decodeEvent(R"({"TYPE":"done","Thread_Id":-3,"tool_result": {"a" : [1, "x"]}})", e));
  EXPECT_EQ(e.type, "done");
  EXPECT_EQ(e.threadId, -3);
  EXPECT_EQ(e.toolResult, R"({"a" : [1, "x"]})");
  ASSERT_TRUE(decodeEvent(R"({"type":"tool_result","tool_result":null})", e));
  EXPECT_EQ(e.toolResult, "null");
  ASSERT_TRUE(decodeEvent(R"({"type":"tool_result"})", e));
  EXPECT_FALSE(e.toolResult);
}

// The state after feeding `lines` one by one, with nothing observing.
ChatExchange afterLines(const std::vector<std::string>& lines) {
  // The thread id starts at 5 so a test can tell whether a done event replaced it.
  ChatExchange x;
  x.memory.threadId = 5;
  ChatObserver none;
  for (const std::string& line : lines) handleStreamLine(line, x, none);
  return x;
}

// Only lines that begin with exactly "data: " count, and the JSON after it may start with more
// spaces; the type must match case for case, and an event that fails to decode, here over a string
// thread_id, loses its delta as well. A nameless tool still adds an empty name, and a bodyless
// tool_result adds an empty optional.
TEST(ChatTest, EventsChangeTheExchange) {
  const ChatExchange x = afterLines({
      R"(data: {"type":"done","thread_id":7})",
      R"(data: {"type":"text","delta":" Hello"})",
      R"(data:{"type":"text","delta":"ignored: no space"})",
      R"(Data: {"type":"text","delta":"ignored: upper case"})",
      R"(data:  {"type":"text","delta":", world"})",
      R"(data: {"type":"Text","delta":"ignored: type is case-sensitive"})",
      R"(data: {"type":"text","delta":"skipped: bad thread","thread_id":"1"})",
      R"(: comment)",
      R"(event: text)",
      "",
      R"(data: {"type":"tool","tool":"rides"})",
      R"(data: {"type":"tool"})",
      R"(data: {"type":"tool_result","tool_result":{"ok":true}})",
      R"(data: {"type":"tool_result"})",
      R"(data: {"type":"done","thread_id":0})",
      R"(data: {"type":"error","message":"first"})",
      R"(data: {"type":"mystery","message":"no effect"})",
  });
  EXPECT_EQ(x.reply, " Hello, world");
  // The later done with thread_id 0 leaves the 7 from the first one in place.
  EXPECT_EQ(x.memory.threadId, 7);
  EXPECT_EQ(x.tools, (std::vector<std::string>{"rides", ""}));
  ASSERT_TRUE(x.toolResults);
  ASSERT_EQ(x.toolResults->size(), 2u);
  EXPECT_EQ((*x.toolResults)[0], R"({"ok":true})");
  EXPECT_FALSE((*x.toolResults)[1]);
  EXPECT_EQ(x.error, "first");
}

// A later nonzero done and a later error replace earlier ones, even an error with an empty
// message; with no lines at all, the starting id stays and both lists stay absent rather than
// empty.
TEST(ChatTest, TheLastDoneAndErrorWin) {
  const ChatExchange x = afterLines({
      R"(data: {"type":"done","thread_id":7})",
      R"(data: {"type":"error","message":"bad"})",
      R"(data: {"type":"done","thread_id":9})",
      R"(data: {"type":"error","message":""})",
  });
  EXPECT_EQ(x.memory.threadId, 9);
  EXPECT_EQ(x.error, "");
  const ChatExchange none = afterLines({});
  EXPECT_EQ(none.memory.threadId, 5);
  EXPECT_FALSE(none.tools);
  EXPECT_FALSE(none.toolResults);
}

std::string textEvent(std::size_t n) {
  return R"(data: {"type":"text","delta":")" + std::string(n, 'y') + R"("})";
}

// Worked numbers: the tool costs 5 + 40 = 45 and the 1002-byte result 1042, so text = 8388608 - 45
// - 1042 = 8387521; the two text events bring held to exactly the limit, which still fits.
TEST(ChatTest, TheEventThatWouldPassTheBoundEndsTheExchange) {
  const std::string result = "[" + std::string(1000, '1') + "]";
  const std::size_t toolCost = 5 + kEntryCost;
  const std::size_t resultCost = result.size() + kEntryCost;
  const std::size_t text = kExchangeLimit - toolCost - resultCost;
  ChatExchange x = afterLines({
      R"(data: {"type":"tool","tool":"rides"})",
      R"(data: {"type":"tool_result","tool_result":)" + result + "}", textEvent(text - 1),
      textEvent(1),  // exactly at the bound
  });
  EXPECT_FALSE(x.overLimit);
  EXPECT_EQ(x.reply.size(), text);
  // The bodyless tool_result adds kEntryCost and passes the bound, so it and every later event are
  // dropped, the zero-byte text and the done included; hence the limit message as the error and
  // thread id 5.
  for (const std::string& line : {
           std::string(R"(data: {"type":"tool_result"})"),
           std::string(R"(data: {"type":"error","message":"later"})"),
           textEvent(0),  // nothing past the end counts, even what costs nothing
           std::string(R"(data: {"type":"done","thread_id":9})"),
       }) {
    ChatObserver none;
    handleStreamLine(line, x, none);
  }
  EXPECT_TRUE(x.overLimit);
  EXPECT_EQ(x.reply.size(), text);
  EXPECT_EQ(x.toolResults->size(), 1u);
  EXPECT_EQ(x.error, "chat: reply exceeds the 8 MiB limit");
  EXPECT_EQ(x.memory.threadId, 5);

  // An error the service sent before stays the error.
  x = afterLines({R"(data: {"type":"error","message":"first"})", textEvent(kExchangeLimit + 1)});
  EXPECT_TRUE(x.overLimit);
  EXPECT_TRUE(x.reply.empty());
  EXPECT_EQ(x.error, "first");
}

TEST(ChatTest, EncodesTheRequestBodyAsASortedMap) {
  Convo memory;
  EXPECT_EQ(
      encodeChatBody("a <ride> & \"more\"", memory),
      R"({"history":null,"message":"a \u003cride\u003e \u0026 \"more\"","no_music":true,"thread_id":0})");
  memory.threadId = 12;
  memory.history = std::vector<ChatMessage>{};
  EXPECT_EQ(encodeChatBody("x", memory),
            R"({"history":[],"message":"x","no_music":true,"thread_id":12})");
  memory.history->push_back({"user", "q"});
  memory.history->push_back({"assistant", "a"});
  EXPECT_EQ(encodeChatBody("x", memory),
            R"({"history":[{"role":"user","content":"q"},{"role":"assistant","content":"a"}],)"
            R"("message":"x","no_music":true,"thread_id":12})");
}

TEST(ChatTest, EncodesTheResultWithToolResultsReindentedInPlace) {
  ChatExchange x;
  x.error = "boom";
  x.memory.threadId = 7;
  x.tools = std::vector<std::string>{"rides", "<food>"};
  x.toolResults = std::vector<std::optional<std::string>>{
      R"({"eta" : 1.50, "note":"a<b", "e":"\u003c", "list":[ ], "n":{"x":[1e3]}})", std::nullopt,
      "null", R"("plain")"};
  EXPECT_EQ(encodeChatResult(x, "Booked & done"), R"({
  "error": "boom",
  "reply": "Booked \u0026 done",
  "thread_id": 7,
  "tool_results": [
    {
      "eta": 1.50,
      "note": "a\u003cb",
      "e": "\u003c",
      "list": [],
      "n": {
        "x": [
          1e3
        ]
      }
    },
    null,
    null,
    "plain"
  ],
  "tools": [
    "rides",
    "\u003cfood\u003e"
  ]
})");
  EXPECT_EQ(encodeChatResult(ChatExchange{}, ""), R"({
  "error": "",
  "reply": "",
  "thread_id": 0,
  "tool_results": null,
  "tools": null
})");
}

}  // namespace
