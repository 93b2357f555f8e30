// vumo: control a Vumo home and assistant from the terminal.
//
// main is the only place where a command's outcome becomes output and an
// exit status: handlers return an Error and never end the process.

#include <string>
#include <string_view>
#include <vector>

#include "api/request.h"
#include "commands/auth.h"
#include "commands/chat.h"
#include "commands/devices.h"
#include "commands/listings.h"
#include "commands/memory.h"
#include "core/text.h"
#include "error.h"
#include "output.h"
#include "skill/install_skill.h"
#include "state/config.h"
#include "version.h"

namespace {

std::string usage() {
  return std::string(
             "vumo — control your Vumo home and assistant from the terminal\n"
             "\n"
             "Usage:\n"
             "  vumo login [--phone +91XXXXXXXXXX] [--code 123456]\n"
             "  vumo logout | whoami\n"
             "  vumo devices                      list boxes, relays and their state\n"
             "  vumo do \"<command>\"               fast device command (\"fan off\", \"tv volume "
             "up\")\n"
             "  vumo chat [--new] \"<message>\"     talk to Vumo: rides, food, TV, schedules, "
             "questions\n"
             "  vumo schedules | skills\n"
             "  vumo memory [list | add <place|preference|note> <key> <value> | forget <id>]\n"
             "  vumo install-skill [--harness claude-code|codex|all]\n"
             "  vumo version\n"
             "\n"
             "Flags:\n"
             "  --json      machine-readable output (for scripts and AI agents)\n"
             "\n"
             "Environment:\n"
             "  VUMO_API    server origin (default ") +
         std::string(kDefaultAPI) +
         ")\n"
         "  VUMO_TOKEN  session token (overrides the saved login)\n";
}

// What a handler is given: the words after the command word and the
// output form chosen with --json.
struct Invocation {
  std::vector<std::string> words;
  Output output;
};

using Handler = Error (*)(const Invocation&);

struct Command {
  std::string_view word;
  Handler run;
};

Error showUsage(const Invocation&) {
  writeOut(usage());
  return {};
}

Error showVersion(const Invocation&) {
  writeOut("vumo " + std::string(version) + "\n");
  return {};
}

Error me(const Invocation& in) { return cmdGetPrint("/v1/me", in.output, nullptr); }

Error installSkill(const Invocation& in) { return cmdInstallSkill(in.words); }

Error devices(const Invocation& in) { return cmdDevices(in.output); }

Error doCommand(const Invocation& in) {
  std::string text;
  for (std::size_t i = 0; i < in.words.size(); ++i) {
    if (i > 0) text += ' ';
    text += in.words[i];
  }
  return cmdDo(text, in.output);
}

Error schedules(const Invocation& in) {
  return cmdGetPrint("/v1/schedules", in.output, printSchedules);
}

Error skills(const Invocation& in) { return cmdGetPrint("/v1/skills", in.output, printSkills); }

Error memory(const Invocation& in) { return cmdMemory(in.words, in.output); }

Error login(const Invocation& in) { return cmdLogin(in.words); }

Error logout(const Invocation&) { return cmdLogout(); }

Error chat(const Invocation& in) { return cmdChat(in.words, in.output); }

// Every command word; the words of one command behave identically.
constexpr Command kCommands[] = {
    {"login", login},
    {"logout", logout},
    {"me", me},
    {"whoami", me},
    {"devices", devices},
    {"boxes", devices},
    {"do", doCommand},
    {"schedules", schedules},
    {"skills", skills},
    {"memory", memory},
    {"chat", chat},
    {"ask", chat},
    {"ride", chat},
    {"install-skill", installSkill},
    {"help", showUsage},
    {"--help", showUsage},
    {"-h", showUsage},
    {"version", showVersion},
    {"--version", showVersion},
    {"-v", showVersion},
};

const Command* findCommand(std::string_view word) {
  for (const Command& c : kCommands) {
    if (c.word == word) return &c;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  Invocation in{{}, Output::Text};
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
  if (Error e = cmd->run(in)) {
    writeErr("vumo: " + e.text + "\n");
    return 1;
  }
  return 0;
}
