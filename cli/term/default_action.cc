#include "term/default_action.h"

#include <signal.h>

void actAsByDefault(int signo) {
  struct sigaction usual {};
  usual.sa_handler = SIG_DFL;
  sigemptyset(&usual.sa_mask);
  sigaction(signo, &usual, nullptr);
  // The signal is blocked while its handler runs: let it through, or the
  // raise below would wait until the handler returns.
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signo);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  raise(signo);
}
