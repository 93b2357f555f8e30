// vumo: control a Vumo home and assistant from the terminal.
//
// main is the only place where a command's outcome becomes output and an
// exit status: handlers return an Error and never end the process.

#include <optional>
#include <string>
#include <string_view>

#include "commands/auth.h"
#include "commands/chat.h"
#include "commands/devices.h"
#include "commands/listings.h"
#include "commands/memory.h"
#include "core/text.h"
#include "help.h"
#include "invocation.h"
#include "output.h"
#include "skill/install_skill.h"
#include "usage.h"

namespace {

struct Command {
  std::string_view word;
  Handler run;
};

// Every command word; the words of one command behave identically.
constexpr Command kCommands[] = {
    {"login", cmdLogin},
    {"logout", cmdLogout},
    {"me", cmdWhoami},
    {"whoami", cmdWhoami},
    {"devices", cmdDevices},
    {"boxes", cmdDevices},
    {"do", cmdDo},
    {"schedules", cmdSchedules},
    {"skills", cmdSkills},
    {"memory", cmdMemory},
    {"chat", cmdChat},
    {"ask", cmdChat},
    {"ride", cmdChat},
    {"install-skill", cmdInstallSkill},
    {"help", cmdHelp},
    {"--help", cmdUsage},
    {"-h", cmdUsage},
    {"version", cmdVersion},
    {"--version", cmdVersion},
    {"-v", cmdVersion},
};

const Command* findCommand(std::string_view word) {
  for (const Command& c : kCommands) {
    if (c.word == word) return &c;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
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
    return 2;
  }
  const Command* cmd = findCommand(args.front());
  if (cmd == nullptr) {
    writeErr("vumo: unknown command " + text::quote(args.front()) + "\n\n");
    writeOut(usage());
    return 2;
  }
  in.words.assign(args.begin() + 1, args.end());
  // A request for help is answered before the command can act in any way.
  if (std::optional<std::string> help = commandHelp(cmd->word); help && asksForHelp(in.words)) {
    writeOut(*help);
    return 0;
  }
  if (Error e = cmd->run(in)) {
    writeErr("vumo: " + e.text + "\n");
    return 1;
  }
  return 0;
}
