#pragma once

#include <string_view>

#include "error.h"

// Unbuffered output: each call hands its whole text to the stream before it
// returns, so standard output and standard error interleave in the order of
// printing, also when they are pipes. Partial writes and interruptions are
// retried and a non-blocking descriptor is waited on, so no byte is lost.

// Writes `s` to standard output. The first failure sticks: later calls write
// nothing and return it again, so a command may ignore the result (and keep
// doing its other work) and leave the report to main.
Error writeOut(std::string_view s);

// Writes `s` to standard error. Failures are ignored: there is nowhere left
// to report them.
void writeErr(std::string_view s);

// The errno of the first failed write to standard output, 0 while none has
// failed. EPIPE means the reader has gone.
int outFailure();

// How a data command shows its result: formatted for people, or the
// service's reply re-indented (--json) for scripts and agents.
enum class Output { Text, Json };
