#pragma once

// The signals of a conversation on a terminal. Handlers only note what
// came; the code that waits (the line editor, the transfer's checks) acts
// on it. None is installed with SA_RESTART, so a blocking read returns
// EINTR at once, and none replaces a disposition of SIG_IGN.

// Ctrl-C (SIGINT) for the whole conversation: it clears the line at the
// prompt and stops the reply being read. The earlier handler comes back
// when the watch ends.
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
};

// True when an interrupt came since the flag was last taken or cleared.
bool interruptRaised();

// interruptRaised(), clearing the flag.
bool takeInterrupt();

// The signals that concern the terminal while a line is being typed: a new
// window size (SIGWINCH), a suspension (SIGTSTP) and the ones that end the
// program (SIGHUP, SIGTERM, SIGQUIT), which must give the terminal its
// settings back first.
class PromptSignalWatch {
 public:
  PromptSignalWatch();
  ~PromptSignalWatch();
  PromptSignalWatch(const PromptSignalWatch&) = delete;
  PromptSignalWatch& operator=(const PromptSignalWatch&) = delete;
};

// The window size changed since last asked.
bool takeResize();

// A suspension or ending signal that came since last asked; 0 when none.
int takePromptSignal();

// Lets `signo` (one taken from takePromptSignal) act as it would without
// the watch: the program stops until continued, or ends. Back from a
// suspension, the watch's handler is in place again.
void actOnPromptSignal(int signo);
