#include "term/waiting.h"

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "term/io.h"

namespace {

using Clock = std::chrono::steady_clock;

// Plain text of one width, so that blanks over the widest erase any frame,
// even on a terminal without cursor controls.
constexpr std::array<std::string_view, 4> kFrames = {"Thinking   ", "Thinking.  ", "Thinking.. ",
                                                     "Thinking..."};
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
  writeErr("\r" + std::string(kFrames[0].size(), ' ') + "\r");
}

void WaitingIndicator::draw() {
  writeErr("\r" + std::string(kFrames[frame_++ % kFrames.size()]));
  drawnAt_ = Clock::now();
}
