#include "mcp/turns.h"

bool Turns::free(mcp::Turn turn) const {
  if (signingIn_) return false;
  switch (turn) {
    case mcp::Turn::Any:
      return signInsWaiting_ == 0;
    case mcp::Turn::Conversation:
      return signInsWaiting_ == 0 && !chatting_;
    case mcp::Turn::SignIn:
      return readers_ == 0;
  }
  return false;
}

bool Turns::take(mcp::Turn turn, const std::function<bool()>& stopped) {
  std::unique_lock lock(mutex_);
  if (turn == mcp::Turn::SignIn) ++signInsWaiting_;
  bool taken = false;
  while (!(taken = free(turn)) && !stopped()) changed_.wait_for(lock, kPoll);
  if (turn == mcp::Turn::SignIn) {
    --signInsWaiting_;
    signingIn_ = taken;
  } else if (taken) {
    ++readers_;
    chatting_ = chatting_ || turn == mcp::Turn::Conversation;
  }
  // A sign_in that gave up waiting lets the calls behind it go.
  if (!taken) changed_.notify_all();
  return taken;
}

void Turns::give(mcp::Turn turn) {
  std::lock_guard lock(mutex_);
  if (turn == mcp::Turn::SignIn) {
    signingIn_ = false;
  } else {
    --readers_;
    if (turn == mcp::Turn::Conversation) chatting_ = false;
  }
  changed_.notify_all();
}
