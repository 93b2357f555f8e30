#include "commands/waiting.h"

#include <unistd.h>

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
  // Draws the first frame at once when standard error is a terminal.
  Indicator() : active_(::isatty(STDERR_FILENO) == 1) {
    if (active_) draw();
  }
  ~Indicator() { erase(); }
  Indicator(const Indicator&) = delete;
  Indicator& operator=(const Indicator&) = delete;

  // True until erased, when standard error is a terminal.
  bool drawing() const { return active_; }

  // Draws the next frame once the current one has been shown long enough.
  void tick() {
    if (active_ && Clock::now() - drawnAt_ >= kFrameTime) draw();
  }

  // Blanks the line, if drawn on, for good: later ticks draw nothing.
  void erase() {
    if (!active_) return;
    active_ = false;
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

http::Response performWaiting(http::Request req, const http::BodySink& sink) {
  Indicator waiting;
  if (waiting.drawing()) req.onTick = [&] { waiting.tick(); };
  http::Response res = http::perform(req, [&](std::string_view piece) {
    waiting.erase();
    return sink(piece);
  });
  waiting.erase();
  return res;
}
