#include "term/waiting.h"

#include <array>
#include <chrono>
#include <string_view>

#include "term/io.h"

namespace {

using Clock = std::chrono::steady_clock;

// Plain text of one width, so that blanks over the widest erase any frame,
// even on a terminal without cursor controls.
constexpr std::array<std::string_view, 4> kFrames = {"Thinking   ", "Thinking.  ", "Thinking.. ",
                                                     "Thinking..."};
// For a window too narrow for those: a frame as wide as the window or wider
// would run onto the next line, where a line start does not reach it.
constexpr std::array<std::string_view, 3> kNarrowFrames = {".  ", ".. ", "..."};
// Ticks come about once a second while nothing moves and far more often
// while bytes flow; frames change no faster than this.
constexpr std::chrono::milliseconds kFrameTime{300};

}  // namespace

WaitingIndicator::WaitingIndicator() : terminal_(isTerminal(Stream::Err)), active_(terminal_) {}

void WaitingIndicator::tick() {
  if (!active_) return;
  const Clock::time_point now = Clock::now();
  if (now < quietUntil_) return;
  if (frame_ == 0 || now - drawnAt_ >= kFrameTime) draw();
}

void WaitingIndicator::resume() {
  if (!terminal_ || active_) return;
  active_ = true;
  frame_ = 0;
  quietUntil_ = Clock::now() + kFrameTime;
}

void WaitingIndicator::erase() {
  if (!active_) return;
  active_ = false;
  if (frame_ == 0) return;  // never drawn
  clearStatus();
}

// The frame for the window as it is now (it may be resized while waiting);
// on a window too narrow for any, nothing is drawn.
void WaitingIndicator::draw() {
  const std::size_t width = terminalWidth(Stream::Err);
  const std::size_t frame = frame_++;
  drawnAt_ = Clock::now();
  if (width == 0 || kFrames[0].size() < width) {
    showStatus(kFrames[frame % kFrames.size()]);
  } else if (kNarrowFrames[0].size() < width) {
    showStatus(kNarrowFrames[frame % kNarrowFrames.size()]);
  }
}
