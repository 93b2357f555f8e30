#include "term/held_keys.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "term/default_action.h"

namespace {

// Read by the signal handler, so plain globals set before it is installed.
termios original;  // the terminal's own settings
termios holding;   // the same, without echo and without line gathering
bool engaged = false;

constexpr std::array<int, 5> kSignals = {SIGHUP, SIGTERM, SIGQUIT, SIGTSTP, SIGINT};
std::array<struct sigaction, kSignals.size()> saved;
struct sigaction ours;

// Gives the terminal its own settings back, then lets `signo` act as it
// would have: the program ends, or stops until continued, and then holds
// keys again. Every call here is async-signal-safe.
void onSignal(int signo) {
  const int savedErrno = errno;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &original);
  actAsByDefault(signo);
  sigaction(signo, &ours, nullptr);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &holding);
  errno = savedErrno;
}

// True when this program's action for `signo` is taken over: not one that
// ignores it, and for Ctrl-C only the default (a conversation catches it
// itself and gives the terminal back on its own way out).
bool takesOver(int signo, const struct sigaction& was) {
  if (was.sa_handler == SIG_IGN) return false;
  return signo != SIGINT || was.sa_handler == SIG_DFL;
}

}  // namespace

HeldKeys::HeldKeys() {
  // A background job changing the terminal would be stopped for it.
  if (engaged || ::tcgetattr(STDIN_FILENO, &original) != 0) return;
  if (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
  holding = original;
  // Without IEXTEN too, as the editor reads keys: no key is taken by the
  // terminal on the way but the signal keys.
  holding.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  holding.c_cc[VMIN] = 1;
  holding.c_cc[VTIME] = 0;
  ours = {};
  ours.sa_handler = onSignal;
  sigemptyset(&ours.sa_mask);
  ours.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], nullptr, &saved[i]);
    if (takesOver(kSignals[i], saved[i])) sigaction(kSignals[i], &ours, nullptr);
  }
  engaged = owns_ = true;
  hold();
}

HeldKeys::~HeldKeys() {
  if (!owns_) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &original);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (takesOver(kSignals[i], saved[i])) sigaction(kSignals[i], &saved[i], nullptr);
  }
  engaged = false;
}

void HeldKeys::hold() {
  if (owns_) ::tcsetattr(STDIN_FILENO, TCSANOW, &holding);
}

void releaseHeldKeys() {
  if (engaged) ::tcsetattr(STDIN_FILENO, TCSANOW, &original);
}
