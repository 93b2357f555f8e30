#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "error.h"
#include "term/terminal.h"

class BlockWriter;

// The program's standard streams, for the command-line faces: the one
// place that writes to them and knows what they are connected to (a
// terminal or not, whether colour is wanted), so that a face asks here
// instead of the system.
//
// Output is unbuffered: each call hands its whole text to the stream before
// it returns, so standard output and standard error interleave in the
// order of printing, also when they are pipes. Partial writes and
// interruptions are retried and a non-blocking descriptor is waited on, so
// no byte is lost.

// Writes `s` to standard output. The first failure sticks: later calls write
// nothing and return it again, so a command may ignore the result (and keep
// doing its other work) and leave the report to main.
Error writeOut(std::string_view s);

// Writes to standard output what `show` puts into a block writer, a block
// at a time: bounded memory however long the text. Results as writeOut.
Error writeOutBlocks(const std::function<void(BlockWriter&)>& show);

// Writes `s` to standard error. Failures are ignored: there is nowhere left
// to report them.
void writeErr(std::string_view s);

// Writes whole lines to standard error, each starting on a line of its own
// on a terminal: a status shown (showStatus) is blanked first, and a line
// that earlier text left open on the same screen is ended, so that the
// lines never land inside a reply that is streaming.
void writeErrLines(std::string_view lines);

// The errno of the first failed write to standard output, 0 while none has
// failed. EPIPE means the reader has gone.
int outFailure();

// The two streams the program writes to.
enum class Stream { Out, Err };

// True when `stream` is a terminal; the system is asked once per stream.
bool isTerminal(Stream stream);

// True when `stream` is a terminal and writeErrLines has ended the line
// that text was last written on to it, with nothing written since.
bool lineEndedByLines(Stream stream);

// Ends the line that text was written on to `stream`: a line end, unless
// lineEndedByLines.
void endLine(Stream stream);

// Shows `frame`, narrower than the window and on a line of its own, on
// standard error's terminal as a passing status, over the one before from
// the start of the line; it stays until clearStatus or writeErrLines
// blanks it.
void showStatus(std::string_view frame);

// Blanks the status shown, if any, leaving the cursor at the start of its
// line.
void clearStatus();

// As clearStatus, for a signal handler: blanks the status shown, if any,
// with one write and nothing else. Async-signal-safe.
void clearStatusNow();

// True when standard input is a terminal.
bool inputIsTerminal();

// Blocks until standard input has bytes to read or has ended: for a read
// that failed with EAGAIN, which a non-blocking descriptor (one shared with
// a parent) answers whenever its writer is slower than the reader. 0 then,
// else the errno of the wait.
int awaitInput();

// How many columns wide the window is that `stream` shows in: the
// terminal's own size, else COLUMNS when it holds a positive whole number
// (a terminal that reports no size); 0 when unknown, or when `stream` is not
// a terminal. Asked afresh on every call, as the window may be resized.
std::size_t terminalWidth(Stream stream);

// How text from the service is shown on `stream`: control characters made
// visible on a terminal, where they would act, and the exact bytes
// elsewhere, so that pipes and files get what the service sent.
ServiceText serviceTextOn(Stream stream);

// Whether text written to `stream` may carry colour: On only when the
// stream is a terminal, NO_COLOR is unset or empty and TERM is not "dumb",
// so that pipes, files and terminals that cannot show it get plain text.
enum class Colour { On, Off };
Colour colour(Stream stream);

// The longest answer a prompt takes, line end not counted.
inline constexpr std::size_t kPromptLineLimit = 4096;

// Writes `label` to standard error and reads the next line of standard
// input into `answer`, trimmed; empty at the end of the input. A line longer
// than kPromptLineLimit fails with "<command>: input line too long".
Error prompt(std::string_view label, std::string_view command, std::string& answer);

// True once a prompt has met the end of standard input, or a read of it
// failed: a later prompt could only get the empty answer.
bool inputEnded();
