#include "commands/waiting.h"

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "output.h"

namespace {

using Clock = std::chrono::steady_clock;

// Plain text of one width, so that blanks over the widest erase any frame,
// even on a terminal without cursor controls.
constexpr std::array<std::string_view, 4> kFrames = {"Thinking   ", "Thinking.  ", "Thinking.. ",
                                                     "Thinking..."};
// Ticks come about once a second while nothing moves and far more often
// while bytes flow; frames change no faster than this.
constexpr std::chrono::milliseconds kFrameTime{300};

class Indicator {
 public:
  // Draws nothing yet: the first frame comes with the first tick, once the
  // request is on its way (a call refused before sending shows none).
  Indicator() : active_(isTerminal(Stream::Err)) {}
  ~Indicator() { erase(); }
  Indicator(const Indicator&) = delete;
  Indicator& operator=(const Indicator&) = delete;

  // True until erased, when standard error is a terminal.
  bool drawing() const { return active_; }

  // Draws the next frame once the current one has been shown long enough.
  void tick() {
    if (active_ && (frame_ == 0 || Clock::now() - drawnAt_ >= kFrameTime)) draw();
  }

  // Blanks the line, if drawn on, for good: later ticks draw nothing.
  void erase() {
    if (!active_) return;
    active_ = false;
    if (frame_ == 0) return;  // never drawn
    writeErr("\r" + std::string(kFrames[0].size(), ' ') + "\r");
  }

 private:
  void draw() {
    writeErr("\r" + std::string(kFrames[frame_++ % kFrames.size()]));
    drawnAt_ = Clock::now();
  }

  bool active_;
  std::size_t frame_ = 0;
  Clock::time_point drawnAt_;
};

}  // namespace

Streamed streamWaiting(Call call, const BodySink& sink) {
  Indicator waiting;
  if (waiting.drawing()) call.onTick = [&] { waiting.tick(); };
  Streamed res = stream(call, [&](std::string_view piece) {
    waiting.erase();
    return sink(piece);
  });
  waiting.erase();
  return res;
}
