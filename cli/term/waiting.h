#pragma once

#include <chrono>
#include <cstddef>

// A small "Thinking..." line on standard error while a reply is awaited,
// or while it pauses part-way. It is drawn only when standard error is a
// terminal, animated by ticks (the transport's progress ticks: no thread of
// its own), and erased completely (blanked, the cursor back at the start
// of the line), so nothing of it reaches a pipe or a file. Each frame fits
// the window: only dots on a narrow one, nothing on one narrower still.
// While it lives, Ctrl-Z, SIGTERM, SIGHUP and SIGQUIT blank it before they
// stop or end the program.
class WaitingIndicator {
 public:
  // Draws nothing yet: the first frame comes with the first tick, once the
  // request is on its way (a call refused before sending shows none).
  WaitingIndicator();
  ~WaitingIndicator();
  WaitingIndicator(const WaitingIndicator&) = delete;
  WaitingIndicator& operator=(const WaitingIndicator&) = delete;

  // True until erased, when standard error is a terminal.
  bool drawing() const { return active_; }

  // Draws the next frame once the current one has been shown long enough.
  void tick();

  // Blanks the line, if drawn on: later ticks draw nothing until resume.
  void erase();

  // Draws again from the first tick after a quiet moment (one frame's
  // time), so that output following at once does not flicker: for a reply
  // that pauses while a tool runs.
  void resume();

 private:
  void draw();

  bool terminal_;
  bool active_;
  bool hooked_;  // this one put the signal hook in place
  std::size_t frame_ = 0;
  std::chrono::steady_clock::time_point drawnAt_;
  std::chrono::steady_clock::time_point quietUntil_;  // no frame before this
};
