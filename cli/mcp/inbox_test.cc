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
