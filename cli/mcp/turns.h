#pragma once

#include "mcp/tools.h"

// The order in which tool calls may start: chats one after another (the
// conversation file is one thread, and a chat starts from what the one
// before recorded), and sign_in alone, since it replaces the saved sign-in
// every other call reads: it starts once the calls that came before it have
// ended, and the calls after it wait for it to end, so that they see the new
// sign-in. The inbox asks this for the calls it holds, in the order they
// came, and hands a worker only a call that may start: a call never waits
// for its turn on a worker. A call cancelled while queued is taken out of
// the queue, so it holds back nothing, as if it had never been sent.
class Turns {
 public:
  // What is still queued before a call, waiting to start.
  struct Ahead {
    bool any = false;     // some call
    bool chat = false;    // a chat
    bool signIn = false;  // a sign_in

    // Counts a queued call of `turn` in.
    void add(mcp::Turn turn);
  };

  // True when a call of `turn`, behind `ahead`, may start now.
  bool mayStart(mcp::Turn turn, const Ahead& ahead) const;

  // A call of `turn` starts; it holds its turn until end().
  void start(mcp::Turn turn);

  // The call of `turn` that start() began has ended.
  void end(mcp::Turn turn);

  // True when no call holds a turn.
  bool idle() const { return readers_ == 0 && !signingIn_; }

 private:
  int readers_ = 0;         // calls running that read the saved sign-in
  bool chatting_ = false;   // a chat is running
  bool signingIn_ = false;  // sign_in is running
};
