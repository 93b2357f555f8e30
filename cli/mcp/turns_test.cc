#include "mcp/turns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using mcp::Turn;

const auto never = [] { return false; };
const auto always = [] { return true; };

TEST(Turns, ReadersShareChatsTakeTurnsAndSignInRunsAlone) {
  Turns turns;
  ASSERT_TRUE(turns.take(Turn::Any, never));
  ASSERT_TRUE(turns.take(Turn::Any, never));
  ASSERT_TRUE(turns.take(Turn::Conversation, never));
  EXPECT_FALSE(turns.take(Turn::Conversation, always));  // the first chat still runs
  EXPECT_FALSE(turns.take(Turn::SignIn, always));        // calls still read the sign-in
  turns.give(Turn::Conversation);
  ASSERT_TRUE(turns.take(Turn::Conversation, never));
  turns.give(Turn::Conversation);
  turns.give(Turn::Any);
  turns.give(Turn::Any);
  ASSERT_TRUE(turns.take(Turn::SignIn, never));
  EXPECT_FALSE(turns.take(Turn::Any, always));
  turns.give(Turn::SignIn);
  EXPECT_TRUE(turns.take(Turn::Any, never));
}

TEST(Turns, AWaitingSignInHoldsBackTheCallsAfterItUntilItRunsOrGivesUp) {
  Turns turns;
  ASSERT_TRUE(turns.take(Turn::Any, never));
  std::atomic<bool> signInStopped{false};
  std::atomic<bool> signedIn{false};
  std::thread signIn(
      [&] { signedIn = turns.take(Turn::SignIn, [&] { return signInStopped.load(); }); });
  // Once sign_in waits, a new reader waits behind it.
  while (true) {
    std::atomic<bool> asked{false};
    if (!turns.take(Turn::Any, [&] { return asked.exchange(true); })) break;
    turns.give(Turn::Any);
  }
  signInStopped = true;
  signIn.join();
  EXPECT_FALSE(signedIn);
  EXPECT_TRUE(turns.take(Turn::Any, never));  // the sign_in that gave up holds nothing back
}

}  // namespace
