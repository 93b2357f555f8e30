// vumo: control a Vumo home and assistant from the terminal.
//
// main is the only place where a command's outcome becomes output and an
// exit status: handlers return an Error and never end the process.

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "api/trace.h"
#include "command_table.h"
#include "core/text.h"
#include "help.h"
#include "invocation.h"
#include "slips.h"
#include "term/held_keys.h"
#include "term/io.h"
#include "usage.h"

namespace {

// The exit status once the work is done: `status`, or 1 whatever it was
// when standard output failed. At most one line goes to standard error.
// When the reader has gone there is nobody to tell about the write, so
// only the command's own error shows; any other cause of the write failure
// shows instead of the command's error, as the lost output is the failure
// the user must see first.
int conclude(Error e, int status) {
  const int outErrno = outFailure();
  if (outErrno != 0 && outErrno != EPIPE) e = osError("write", "standard output", outErrno);
  // The text may carry the service's own message: on a terminal its
  // control characters are shown, not obeyed.
  if (e) writeErr(shown(serviceTextOn(Stream::Err), "vumo: " + e.text + "\n"));
  return outErrno != 0 ? 1 : status;
}

// A standard descriptor that was closed when the program started would be
// taken by the next file it opens, and output meant for the terminal would
// land in a state file. A read-only /dev/null holds each such slot: reads
// find the end at once and writes fail like any other write.
void holdClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int held = ::open("/dev/null", O_RDONLY);
      if (held >= 0 && held != fd) {
        ::dup2(held, fd);
        ::close(held);
      }
    }
  }
}

constexpr std::string_view kOutOfMemory = "vumo: out of memory\n";

// The last resort when memory runs out where the exception cannot reach
// main: in a function that may not throw, or at a throw that found no
// memory for the exception object itself, which is how this program comes
// here with no exception at all. (The other way there, a running thread
// destroyed unjoined, cannot happen: only `vumo mcp` starts threads, it
// joins each or ends the process with _Exit, and one that cannot be
// started is an error it returns.) The exception's type is read without
// rethrowing it, as that could need memory too. Anything else keeps the
// usual abort.
[[noreturn]] void onTerminate() {
  releaseHeldKeys();  // no destructor runs from here
  const std::type_info* current = abi::__cxa_current_exception_type();
  if (current == nullptr || *current == typeid(std::bad_alloc)) {
    writeErr(kOutOfMemory);
    std::_Exit(1);
  }
  std::abort();
}

// A first word that names no command. Flags typed before the command word
// are only out of place: the line as it should be, without the usage.
// Otherwise the unknown command's message and a guess at the word meant
// (or the device command it may be) on standard error, the usage on
// standard output.
int unknownCommand(const Arguments& args) {
  if (std::optional<std::string> line = withFlagsAfterCommand(args)) {
    writeErr("vumo: flags go after the command word: " + *line + "\n");
    return conclude({}, 2);
  }
  const std::string& word = args.words.front();
  std::string message = "vumo: unknown command " + text::quote(word) + "\n";
  if (std::optional<std::string_view> meant = meantCommand(word)) {
    message += "vumo: did you mean " + text::quote(*meant) + "?\n";
  } else if (std::optional<std::string> hint = deviceCommandHint(args.words)) {
    message += *hint;
  }
  writeErr(message + "\n");
  writeHelpText(usage());
  return conclude({}, 2);
}

// VUMO_DEBUG (not empty) traces every HTTP exchange on standard error. A
// URL in it may come from a redirect, so its control characters are shown
// as in every other line; on a terminal a line of the trace never lands
// inside a reply that is streaming.
void traceWhenAsked() {
  const char* debug = std::getenv("VUMO_DEBUG");
  if (debug == nullptr || *debug == '\0') return;
  http::trace::setSink(
      [](std::string_view lines) { writeErrLines(shown(serviceTextOn(Stream::Err), lines)); });
}

// Runs the command the words name and returns the exit status.
int run(int argc, char** argv) {
  traceWhenAsked();
  const std::vector<std::string_view> given(argv + 1, argv + argc);
  const Arguments args = scanArguments(given);
  if (args.words.empty()) {
    writeHelpText(usage());
    return conclude({}, 2);
  }
  const std::string& word = args.words.front();
  const Command* cmd = findCommand(word);
  if (cmd == nullptr) return unknownCommand(args);
  const std::vector<std::string> rest(args.words.begin() + 1, args.words.end());
  // A request for help is answered before the command can act in any way.
  if (std::optional<std::string> help = commandHelp(word); help && asksForHelp(rest)) {
    writeHelpText(*help);
    return conclude({}, 0);
  }
  // A flag the command does not know stops it before anything is sent,
  // read or written: a typo must not turn into a message or a value.
  SplitWords split;
  if (cmd->takes == Words::CommandWord) {
    split.words = rest;
  } else {
    split = splitFlags(rest, cmd->flags, word);
  }
  if (split.error) {
    writeErr(shown(serviceTextOn(Stream::Err),
                   "vumo: " + split.error.text + "\n" + usageLine(*cmd, word) + "\n"));
    return conclude({}, 2);
  }
  noteUnusedWords(*cmd, word, split.words);
  Invocation in;
  in.output = args.json ? Output::Json : Output::Text;
  in.words = std::move(split.words);
  in.flags = std::move(split.flags);
  Error e = cmd->run(in);
  if (e.usage) {
    writeErr(
        shown(serviceTextOn(Stream::Err), "vumo: " + e.text + "\n" + usageLine(*cmd, word) + "\n"));
    return conclude({}, 2);
  }
  const int status = e ? 1 : 0;
  return conclude(std::move(e), status);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(onTerminate);
  holdClosedStandardDescriptors();
  // A reader that has gone is a write error like any other: the command
  // ends in its own time (chat still records the exchange) instead of
  // being killed part-way.
  std::signal(SIGPIPE, SIG_IGN);
  // Memory running out anywhere ends the command with an error of its
  // own, never an abort.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    writeErr(kOutOfMemory);
    return 1;
  }
}
