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

#include "commands/auth.h"
#include "commands/chat.h"
#include "commands/devices.h"
#include "commands/install_skill.h"
#include "commands/listings.h"
#include "commands/memory.h"
#include "core/text.h"
#include "help.h"
#include "invocation.h"
#include "mcp/mcp_command.h"
#include "term/io.h"
#include "usage.h"

namespace {

struct Command {
  std::string_view word;
  Handler run;
};

// Every command word; the words of one command behave identically.
constexpr Command kCommands[] = {
    {"login", cmdLogin},     {"logout", cmdLogout},
    {"me", cmdWhoami},       {"whoami", cmdWhoami},
    {"devices", cmdDevices}, {"boxes", cmdDevices},
    {"do", cmdDo},           {"schedules", cmdSchedules},
    {"skills", cmdSkills},   {"memory", cmdMemory},
    {"chat", cmdChat},       {"ask", cmdChat},
    {"ride", cmdChat},       {"install-skill", cmdInstallSkill},
    {"mcp", cmdMcp},         {"help", cmdHelp},
    {"--help", cmdUsage},    {"-h", cmdUsage},
    {"version", cmdVersion}, {"--version", cmdVersion},
    {"-v", cmdVersion},
};

const Command* findCommand(std::string_view word) {
  for (const Command& c : kCommands) {
    if (c.word == word) return &c;
  }
  return nullptr;
}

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
// memory for the exception object itself, which is how this program
// (which starts no threads) comes here with no exception at all. The
// exception's type is read without rethrowing it, as that could need
// memory too. Anything else keeps the usual abort.
[[noreturn]] void onTerminate() {
  const std::type_info* current = abi::__cxa_current_exception_type();
  if (current == nullptr || *current == typeid(std::bad_alloc)) {
    writeErr(kOutOfMemory);
    std::_Exit(1);
  }
  std::abort();
}

// Runs the command the words name and returns the exit status.
int run(int argc, char** argv) {
  Invocation in;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--json") {
      in.output = Output::Json;
    } else {
      args.emplace_back(a);
    }
  }
  if (args.empty()) {
    writeOut(usage());
    return conclude({}, 2);
  }
  const Command* cmd = findCommand(args.front());
  if (cmd == nullptr) {
    writeErr("vumo: unknown command " + text::quote(args.front()) + "\n\n");
    writeOut(usage());
    return conclude({}, 2);
  }
  in.words.assign(args.begin() + 1, args.end());
  // A request for help is answered before the command can act in any way.
  if (std::optional<std::string> help = commandHelp(cmd->word); help && asksForHelp(in.words)) {
    writeOut(*help);
    return conclude({}, 0);
  }
  Error e = cmd->run(in);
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
