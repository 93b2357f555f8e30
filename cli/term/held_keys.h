#pragma once

// Standard input's terminal while no line is being edited (a reply shows,
// the prompt is about to): keys typed are not echoed, so none lands inside
// the reply, and they are held as they come, not gathered into a line, so
// the line editor reads each one, Ctrl-D included, as if typed at its
// prompt. Ctrl-C still interrupts (and drops what was held).
//
// The terminal's own settings come back when the hold ends, and before the
// program ends on SIGHUP, SIGTERM, SIGQUIT or (where nothing else catches
// it) Ctrl-C, or stops on Ctrl-Z (SIGTSTP); back from a stop the keys are
// held again. A signal that is ignored stays ignored. Keys held and not
// read stay in the terminal's queue, for whatever reads it next.
class HeldKeys {
 public:
  // Holds keys from now on; does nothing when standard input is not a
  // terminal, or not in this program's hands (a background job).
  HeldKeys();
  ~HeldKeys();
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;

  // Holds keys again after the line editor has put back the settings it
  // found (which are this hold's, or the terminal's own).
  void hold();

 private:
  bool owns_ = false;  // this one took the terminal (one at a time)
};

// Gives standard input's terminal its own settings back at once if keys are
// held, for a program that ends without unwinding. Async-signal-safe.
void releaseHeldKeys();
