#pragma once

#include <string>
#include <string_view>

#include "core/terminal.h"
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

// The two streams the program writes to.
enum class Stream { Out, Err };

// True when `stream` is a terminal; the system is asked once per stream.
bool isTerminal(Stream stream);

// Text from the service in the form it may take on `stream`: control
// characters shown visibly (text::forTerminal) when the stream is a
// terminal, where they would act, and the exact bytes elsewhere, so that
// pipes and files get what the service sent.
std::string shownOn(Stream stream, std::string_view s);

// Writes `s`, text from the service, to standard output as shownOn forms
// it; without a copy when it goes out unchanged. Results as writeOut.
Error writeOutShown(std::string_view s);

// Text from the service written to standard output in blocks that may cut
// a character anywhere, such as a reply passed on as it arrives; on a
// terminal as text::TerminalBlocks forms it, elsewhere byte for byte.
class ShownOut {
 public:
  // Writes `block`, less the start of a character cut at its end on a
  // terminal. Results as writeOut.
  Error write(std::string_view block);

  // Writes what still waits; call once after the last block.
  Error finish();

 private:
  text::TerminalBlocks blocks_;
};

// How a data command shows its result: formatted for people, or the
// service's reply re-indented (--json) for scripts and agents.
enum class Output { Text, Json };
