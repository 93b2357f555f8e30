/*
 * Tracks the turns held by running tool calls and decides whether a queued call may start: readers
 * share, chats take turns, sign-in runs alone; each start() needs a matching end().
 */
#include "mcp/turns.h"

void Turns::Ahead::add(mcp::Turn turn) {
  any = true;
  chat = chat || turn == mcp::Turn::Conversation;
  signIn = signIn || turn == mcp::Turn::SignIn;
}

bool Turns::mayStart(mcp::Turn turn, const Ahead& ahead) const {
  if (signingIn_ || ahead.signIn) return false;
  switch (turn) {
    case mcp::Turn::Any:
      return true;
    case mcp::Turn::Conversation:
      return !chatting_ && !ahead.chat;
    case mcp::Turn::SignIn:
      return readers_ == 0 && !ahead.any;
  }
  return false;
}

void Turns::start(mcp::Turn turn) {
  if (turn == mcp::Turn::SignIn) {
    signingIn_ = true;
    return;
  }
  // Chats also count as readers, so a sign-in waits for them.
  ++readers_;
  if (turn == mcp::Turn::Conversation) chatting_ = true;
}

void Turns::end(mcp::Turn turn) {
  if (turn == mcp::Turn::SignIn) {
    signingIn_ = false;
    return;
  }
  --readers_;
  if (turn == mcp::Turn::Conversation) chatting_ = false;
}
