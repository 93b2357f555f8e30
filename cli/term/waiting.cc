#include "term/waiting.h"

#include <signal.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string_view>

#include "term/default_action.h"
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

// The signals that stop or end the program while it waits: the status is
// blanked first, so that no "Thinking..." stays behind on the screen.
constexpr std::array<int, 4> kLeaving = {SIGTSTP, SIGTERM, SIGHUP, SIGQUIT};
std::array<struct sigaction, kLeaving.size()> before;
struct sigaction blanking;
bool hooked = false;

// Blanks the status, then lets `signo` act as it would have: through the
// handler that was in place (the held keys' one gives the terminal back),
// or as by default; back from a stop, this handler is in place again.
// Every call here is async-signal-safe.
void blankThenAct(int signo) {
  const int savedErrno = errno;
  clearStatusNow();
  for (std::size_t i = 0; i < kLeaving.size(); ++i) {
    if (kLeaving[i] != signo) continue;
    const struct sigaction& was = before[i];
    if (was.sa_handler != SIG_DFL && was.sa_handler != SIG_IGN && !(was.sa_flags & SA_SIGINFO)) {
      was.sa_handler(signo);
    } else {
      actAsByDefault(signo);
    }
    sigaction(signo, &blanking, nullptr);
  }
  errno = savedErrno;
}

// Puts blankThenAct in front of the signals' actions (those ignored stay
// ignored) while an indicator may be drawn; one at a time.
bool hookLeavingSignals() {
  if (hooked) return false;
  blanking = {};
  blanking.sa_handler = blankThenAct;
  sigemptyset(&blanking.sa_mask);
  blanking.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kLeaving.size(); ++i) {
    sigaction(kLeaving[i], nullptr, &before[i]);
    if (before[i].sa_handler != SIG_IGN) sigaction(kLeaving[i], &blanking, nullptr);
  }
  return hooked = true;
}

void unhookLeavingSignals() {
  for (std::size_t i = 0; i < kLeaving.size(); ++i) {
    if (before[i].sa_handler != SIG_IGN) sigaction(kLeaving[i], &before[i], nullptr);
  }
  hooked = false;
}

}  // namespace

WaitingIndicator::WaitingIndicator()
    : terminal_(isTerminal(Stream::Err)),
      active_(terminal_),
      hooked_(terminal_ && hookLeavingSignals()) {}

WaitingIndicator::~WaitingIndicator() {
  erase();
  if (hooked_) unhookLeavingSignals();
}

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
