#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "mcp/tools.h"

// The turns tool calls take before they run: chats one after another (the
// conversation file is one thread, and a chat starts from what the one
// before recorded), and sign_in alone, since it replaces the saved sign-in
// every other call reads. A sign_in waiting for its turn holds back the
// calls that come after it, so that they see the new sign-in. A wait ends
// early when the call is stopped.
class Turns {
 public:
  // Waits for the turn of a call of `turn` while `stopped` says no; true
  // once the call has it, false when it was stopped first.
  bool take(mcp::Turn turn, const std::function<bool()>& stopped);

  // Ends the turn that take() gave a call of `turn`.
  void give(mcp::Turn turn);

 private:
  // A waiting call asks `stopped` this often.
  static constexpr std::chrono::milliseconds kPoll{20};

  bool free(mcp::Turn turn) const;

  std::mutex mutex_;
  std::condition_variable changed_;
  int readers_ = 0;         // calls running that read the saved sign-in
  bool chatting_ = false;   // a chat is running
  bool signingIn_ = false;  // sign_in is running
  int signInsWaiting_ = 0;  // sign_in calls waiting for their turn
};

// A turn taken for the life of this object.
class TurnHeld {
 public:
  TurnHeld(Turns& turns, mcp::Turn turn, const std::function<bool()>& stopped)
      : turns_(turns), turn_(turn), held_(turns.take(turn, stopped)) {}
  ~TurnHeld() {
    if (held_) turns_.give(turn_);
  }
  TurnHeld(const TurnHeld&) = delete;
  TurnHeld& operator=(const TurnHeld&) = delete;

  // True when the call has its turn; false when it was stopped first.
  explicit operator bool() const { return held_; }

 private:
  Turns& turns_;
  mcp::Turn turn_;
  bool held_;
};
