#include "mcp/turns.h"

#include <gtest/gtest.h>

namespace {

using mcp::Turn;

Turns::Ahead ahead(std::initializer_list<Turn> queued) {
  Turns::Ahead a;
  for (Turn t : queued) a.add(t);
  return a;
}

TEST(Turns, ReadersShareChatsTakeTurnsAndSignInRunsAlone) {
  Turns turns;
  const Turns::Ahead none;
  turns.start(Turn::Any);
  turns.start(Turn::Conversation);
  EXPECT_TRUE(turns.mayStart(Turn::Any, none));
  EXPECT_FALSE(turns.mayStart(Turn::Conversation, none));  // the first chat still runs
  EXPECT_FALSE(turns.mayStart(Turn::SignIn, none));        // calls still read the sign-in
  turns.end(Turn::Conversation);
  EXPECT_TRUE(turns.mayStart(Turn::Conversation, none));
  EXPECT_FALSE(turns.mayStart(Turn::SignIn, none));
  turns.end(Turn::Any);
  EXPECT_TRUE(turns.idle());
  ASSERT_TRUE(turns.mayStart(Turn::SignIn, none));
  turns.start(Turn::SignIn);
  for (Turn t : {Turn::Any, Turn::Conversation, Turn::SignIn}) {
    EXPECT_FALSE(turns.mayStart(t, none));
  }
  turns.end(Turn::SignIn);
  EXPECT_TRUE(turns.mayStart(Turn::Any, none));
}

TEST(Turns, WhatIsQueuedAheadHoldsBackOnlyWhatMustComeAfterIt) {
  const Turns turns;
  // (what waits ahead, the call behind it, whether it may start)
  const struct {
    std::initializer_list<Turn> queued;
    Turn turn;
    bool may;
  } cases[] = {
      {{Turn::Conversation}, Turn::Any, true},  // a waiting chat holds back no reader
      {{Turn::Conversation}, Turn::Conversation, false},
      {{Turn::Conversation}, Turn::SignIn, false},
      {{Turn::Any}, Turn::SignIn, false},  // sign_in waits for everything before it
      {{Turn::SignIn}, Turn::Any, false},  // and everything after waits for it
      {{Turn::SignIn}, Turn::Conversation, false},
      {{Turn::Any, Turn::Any}, Turn::Conversation, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(turns.mayStart(c.turn, ahead(c.queued)), c.may)
        << static_cast<int>(c.turn) << " behind " << c.queued.size();
  }
}

}  // namespace
