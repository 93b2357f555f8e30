#include "term/session_signals.h"

#include <signal.h>

#include <array>
#include <csignal>

namespace {

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t promptSignal = 0;

void noteInterrupt(int) { interrupted = 1; }
void noteResize(int) { resized = 1; }
void notePromptSignal(int signo) { promptSignal = signo; }

// Installs `handler` for `signo` unless the signal is ignored; `saved`
// receives the earlier action.
void install(int signo, void (*handler)(int), struct sigaction& saved) {
  sigaction(signo, nullptr, &saved);
  if (saved.sa_handler == SIG_IGN) return;
  struct sigaction act {};
  act.sa_handler = handler;
  sigemptyset(&act.sa_mask);
  act.sa_flags = 0;  // no SA_RESTART: a blocked read must come back
  sigaction(signo, &act, nullptr);
}

struct sigaction savedInterrupt;

constexpr std::array<int, 5> kPromptSignals = {SIGWINCH, SIGTSTP, SIGHUP, SIGTERM, SIGQUIT};
std::array<struct sigaction, kPromptSignals.size()> savedPrompt;

void (*handlerFor(int signo))(int) { return signo == SIGWINCH ? noteResize : notePromptSignal; }

}  // namespace

InterruptWatch::InterruptWatch() {
  interrupted = 0;
  install(SIGINT, noteInterrupt, savedInterrupt);
}

InterruptWatch::~InterruptWatch() { sigaction(SIGINT, &savedInterrupt, nullptr); }

bool interruptRaised() { return interrupted != 0; }

bool takeInterrupt() {
  const bool was = interrupted != 0;
  interrupted = 0;
  return was;
}

PromptSignalWatch::PromptSignalWatch() {
  for (std::size_t i = 0; i < kPromptSignals.size(); ++i) {
    install(kPromptSignals[i], handlerFor(kPromptSignals[i]), savedPrompt[i]);
  }
}

PromptSignalWatch::~PromptSignalWatch() {
  for (std::size_t i = 0; i < kPromptSignals.size(); ++i) {
    sigaction(kPromptSignals[i], &savedPrompt[i], nullptr);
  }
}

bool takeResize() {
  const bool was = resized != 0;
  resized = 0;
  return was;
}

int takePromptSignal() {
  const int signo = promptSignal;
  promptSignal = 0;
  return signo;
}

void actOnPromptSignal(int signo) {
  for (std::size_t i = 0; i < kPromptSignals.size(); ++i) {
    if (kPromptSignals[i] != signo) continue;
    struct sigaction ours;
    sigaction(signo, &savedPrompt[i], &ours);
    raise(signo);  // stops here until continued, or ends the program
    // Back at this prompt: the next such signal must come here again. The
    // action saved is the held keys' handler, which would stop the program
    // as well, but the editor would not learn of it and would leave its
    // line undrawn.
    sigaction(signo, &ours, nullptr);
  }
}
