#pragma once

// SIGINT and SIGTERM while the server runs: the handler only notes the
// signal and makes a wake descriptor readable, which the thread reading
// standard input waits on beside it. The earlier handlers come back when
// the watch ends; a signal set to be ignored stays ignored.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Readable once a signal came or wake() was called.
  int wakeFd() const;

  // Makes the wake descriptor readable, for an end with no signal.
  void wake();

  // True once SIGINT or SIGTERM came.
  static bool raised();
};
