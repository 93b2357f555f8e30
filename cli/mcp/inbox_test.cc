#include "mcp/inbox.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

mcp::Job job(std::string id) {
  mcp::Job j;
  j.id = std::move(id);
  return j;
}

TEST(Inbox, HandsOverInOrderAndCancelsWhereverTheCallIs) {
  Inbox inbox(1 << 20);
  for (const char* id : {"1", "\"2\"", "3", "4"}) ASSERT_TRUE(inbox.put(job(id)));
  std::optional<mcp::Running> first = inbox.take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->job.id, "1");
  inbox.cancel("1");      // running: its flag is set
  inbox.cancel("\"2\"");  // queued: it is never handed over
  inbox.cancel("2");      // another id than "2" the string: nothing
  EXPECT_TRUE(first->cancelled->load());
  std::optional<mcp::Running> next = inbox.take();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->job.id, "3");
  EXPECT_FALSE(next->cancelled->load());
  inbox.close();
  std::optional<mcp::Running> last = inbox.take();
  EXPECT_EQ(last->job.id, "4");
  EXPECT_FALSE(inbox.take());
  // Closed and drained, but three calls still run.
  const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
  EXPECT_FALSE(inbox.waitIdle(soon));
  inbox.done(*first);
  inbox.done(*next);
  EXPECT_FALSE(inbox.waitIdle(soon));
  inbox.done(*last);
  EXPECT_TRUE(inbox.waitIdle(soon));
}

TEST(Inbox, AbandonCancelsWhatRunsAndEndsTheWaits) {
  Inbox inbox(1 << 20);
  ASSERT_TRUE(inbox.put(job("1")));
  ASSERT_TRUE(inbox.put(job("2")));
  std::optional<mcp::Running> running = inbox.take();
  inbox.abandon();
  EXPECT_TRUE(running->cancelled->load());
  EXPECT_FALSE(inbox.take());
  EXPECT_FALSE(inbox.put(job("3")));
}

}  // namespace

namespace {

mcp::Job job(std::string id, mcp::Turn turn) {
  mcp::Job j = job(std::move(id));
  j.turn = turn;
  return j;
}

TEST(Inbox, AWaitingChatHoldsNoWorkerAndACancelLeavesTheTurnsAsIfNeverSent) {
  using mcp::Turn;
  Inbox inbox(1 << 20);
  ASSERT_TRUE(inbox.put(job("chat1", Turn::Conversation)));
  for (int n = 2; n <= 12; ++n)
    ASSERT_TRUE(inbox.put(job("chat" + std::to_string(n), Turn::Conversation)));
  ASSERT_TRUE(inbox.put(job("devices", Turn::Any)));
  ASSERT_TRUE(inbox.put(job("sign_in", Turn::SignIn)));
  ASSERT_TRUE(inbox.put(job("whoami", Turn::Any)));
  // The first chat runs; the list_devices behind the waiting chats goes past them.
  std::optional<mcp::Running> first = inbox.take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->job.id, "chat1");
  std::optional<mcp::Running> devices = inbox.take();
  ASSERT_TRUE(devices);
  EXPECT_EQ(devices->job.id, "devices");
  // Cancelling the waiting chats and the sign_in leaves whoami free to start.
  for (int n = 2; n <= 12; ++n) inbox.cancel("chat" + std::to_string(n));
  inbox.cancel("sign_in");
  std::optional<mcp::Running> whoami = inbox.take();
  ASSERT_TRUE(whoami);
  EXPECT_EQ(whoami->job.id, "whoami");
  inbox.done(*first);
  inbox.done(*devices);
  inbox.done(*whoami);
  inbox.close();
  EXPECT_FALSE(inbox.take());
}

}  // namespace
