#pragma once

#include <chrono>
#include <cstddef>

// A small "Thinking..." line on standard error while a reply is awaited.
// It is drawn only when standard error is a terminal, animated by ticks
// (the transport's progress ticks: no thread of its own), and erased
// completely (blanked, the cursor back at the start of the line), so
// nothing of it reaches a pipe or a file.
class WaitingIndicator {
 public:
  // Draws nothing yet: the first frame comes with the first tick, once the
  // request is on its way (a call refused before sending shows none).
  WaitingIndicator();
  ~WaitingIndicator() { erase(); }
  WaitingIndicator(const WaitingIndicator&) = delete;
  WaitingIndicator& operator=(const WaitingIndicator&) = delete;

  // True until erased, when standard error is a terminal.
  bool drawing() const { return active_; }

  // Draws the next frame once the current one has been shown long enough.
  void tick();

  // Blanks the line, if drawn on, for good: later ticks draw nothing.
  void erase();

 private:
  void draw();

  bool active_;
  std::size_t frame_ = 0;
  std::chrono::steady_clock::time_point drawnAt_;
};
