/*
 * Holds each command's help text and finds it by command word. commandHelp scans kTopics, a table
 * of up to three words per topic with a pointer to a function that builds the text, and calls that
 * function only for the entry that matches. The builders join adjacent literals at compile time
 * and splice in kDefaultAPI at run time, so each call returns a fresh string. Those for commands
 * that talk to the service append the shared Environment block from serviceEnvironment.
 */
#include "help.h"

#include <array>

#include "state/config.h"

namespace {

// The variables of every command that talks to the service.
std::string serviceEnvironment() {
  // The first operand is a literal joined from the pieces before it, so operator+ with
  // std::string(kDefaultAPI) makes the result a std::string. The text ends with a newline, which
  // callers rely on when they add a blank line or, as chat does, one more variable.
  return "Environment:\n"
         "  VUMO_API         service origin (default " +
         std::string(kDefaultAPI) +
         ")\n"
         "  VUMO_TOKEN       session token, else the saved sign-in (its own origin only)\n"
         "  VUMO_CONFIG_DIR  configuration directory (default ~/.config/vumo)\n"
         "  VUMO_DEBUG       when set, trace each HTTP exchange on standard error\n";
}

// Lists its own environment: it leaves out VUMO_TOKEN and calls VUMO_API the origin to sign in
// with.
std::string login() {
  return "Usage:\n"
         "  vumo login [--phone +91XXXXXXXXXX] [--code 123456] [--no-prompt]\n"
         "\n"
         "Signs in with your phone number and a one-time code that Vumo sends on\n"
         "WhatsApp. Asks for what the flags do not give (a mistyped code: up to 3 tries).\n"
         "\n"
         "Changes: saves the session in credentials.json, with the service origin it\n"
         "was made with, in place of any earlier sign-in.\n"
         "\n"
         "Flags:\n"
         "  --phone NUMBER  phone number; ten digits get 91 in front\n"
         "  --code CODE     the one-time code: verify it without asking for a new one\n"
         "  --no-prompt     never ask: have the code sent to --phone, say how to finish\n"
         "\n"
         "Environment:\n"
         "  VUMO_API         service origin to sign in with (default " +
         std::string(kDefaultAPI) +
         ")\n"
         "  VUMO_CONFIG_DIR  configuration directory (default ~/.config/vumo)\n"
         "  VUMO_DEBUG       when set, trace each HTTP exchange on standard error\n"
         "\n"
         "Examples:\n"
         "  vumo login\n"
         "  vumo login --phone +919876543210 --no-prompt\n"
         "  vumo login --phone +919876543210 --code 123456\n";
}

// No part is built at run time, so the whole text is one joined literal; the empty source line
// between pieces adds nothing to the output.
std::string logout() {
  return "Usage:\n"
         "  vumo logout\n"
         "\n"
         "Forgets the sign-in on this computer. The service is not contacted, so the\n"
         "session itself is not revoked.\n"
         "\n"
         "Changes: removes credentials.json and conversation.json from the\n"
         "configuration directory. A file that cannot be removed makes the command\n"
         "fail; one that is already gone does not.\n"
         "\n"

         "Environment:\n"
         "  VUMO_CONFIG_DIR  configuration directory (default ~/.config/vumo)\n"
         "  VUMO_TOKEN       not affected: a token set there still signs requests in\n"
         "\n"
         "Example:\n"
         "  vumo logout\n";
}

// The alias "me" shown here must also be listed under whoami in kTopics for commandHelp("me") to
// return this text.
std::string whoami() {
  return "Usage:\n"
         "  vumo whoami\n"
         "  vumo me\n"
         "\n"
         "Shows the signed-in account as the service describes it, in JSON. On a\n"
         "terminal, standard error then names the service origin that was asked.\n"
         "\n" +
         serviceEnvironment() +
         "\n"
         "Example:\n"
         "  vumo whoami\n";
}

// Both usage lines name a word; kTopics maps "devices" and "boxes" to this function.
std::string devices() {
  return "Usage:\n"
         "  vumo devices [--json]\n"
         "  vumo boxes [--json]\n"
         "\n"
         "Lists your boxes and whether each is online, and under each box its named\n"
         "relays (1 to 8) and whether they are on or off.\n"
         "\n"
         "Flags:\n"
         "  --json  print the service's reply, re-indented\n"
         "\n" +
         serviceEnvironment() +
         "\n"
         "Examples:\n"
         "  vumo devices\n"
         "  vumo boxes --json\n";
}

// The word "do" reaches this function through kTopics; the quotes inside the usage lines are
// escaped as \".
std::string doCommand() {
  return "Usage:\n"
         "  vumo do [--json] [--] \"<command>\"\n"
         "  echo \"<command>\" | vumo do [--json]\n"
         "\n"
         "Sends a short device command in plain words and prints the answer.\n"
         "\n"
         "Changes: switches your lights, fans and TV as the command says.\n"
         "\n"
         "Flags:\n"
         "  --json  print the service's reply, re-indented\n"
         "\n" +
         serviceEnvironment() +
         "\n"
         "Examples:\n"
         "  vumo do \"fan off\"\n"
         "  vumo do \"tv volume up\"\n";
}

// NO_COLOR is appended right after serviceEnvironment, so it lands inside the same Environment
// block, with no blank line between them.
std::string chat() {
  return "Usage:\n"
         "  vumo chat [--new] [--] \"<message>\"  (also: vumo ask, vumo ride)\n"
         "  echo \"<message>\" | vumo chat [--new]\n"
         "  vumo chat [--new]                   on a terminal: a conversation\n"
         "\n"
         "Talks to the Vumo assistant (rides, food, TV, schedules...). In a conversation\n"
         "Ctrl-C stops a reply (typed keys wait for the next prompt), Ctrl-D or exit ends.\n"
         "Changes: acts on what you ask; a ride (costs money) is booked once you confirm.\n"
         "\n"
         "Flags:\n"
         "  --new     start afresh instead of going on with a chat of the last 30 minutes\n"
         "  --json    print one object: error, reply, thread_id, tool_results, tools\n"
         "  --events  each event as a line of JSON as it comes, and always a result line\n"
         "\n" +
         serviceEnvironment() +
         "  NO_COLOR         when set (or TERM=dumb), tool notices are not dimmed\n"
         "\n"
         "Example:\n"
         "  vumo chat \"book a bike ride from home to office\"\n";
}

// Same layout as the other listing commands: usage, one --json flag, the shared environment and an
// example.
std::string schedules() {
  return "Usage:\n"
         "  vumo schedules [--json]\n"
         "\n"
         "Lists your scheduled tasks: id, on or off, when, and the command.\n"
         "\n"
         "Flags:\n"
         "  --json  print the service's reply, re-indented\n"
         "\n" +
         serviceEnvironment() +
         "\n"
         "Example:\n"
         "  vumo schedules\n";
}

// Only the word "skills" maps here; it has no alias.
std::string skills() {
  return "Usage:\n"
         "  vumo skills [--json]\n"
         "\n"
         "Lists the assistant's skills (outside services such as rides and food) and\n"
         "whether each is connected to your account.\n"
         "\n"
         "Flags:\n"
         "  --json  print the service's reply, re-indented\n"
         "\n" +
         serviceEnvironment() +
         "\n"
         "Example:\n"
         "  vumo skills\n";
}

// Help for all three actions and their aliases (ls, set, delete, rm) lives under the one word
// "memory"; those aliases are not keys in kTopics.
std::string memory() {
  return "Usage:\n"
         "  vumo memory [list] [--json]\n"
         "  vumo memory add <place|preference|note> <key> [--] <value>...\n"
         "  vumo memory forget <id>\n"
         "\n"
         "Saved places, preferences and notes the assistant uses, such as where home\n"
         "is. With no action, or list (ls), lists them; add (set) saves one, its value\n"
         "being the remaining words; forget (delete, rm) removes one by its id.\n"
         "\n"
         "Changes: add saves an item on the service; forget deletes it there for good.\n"
         "\n"
         "Flags:\n"
         "  --json  list, add: print the service's reply, re-indented\n"
         "\n" +
         serviceEnvironment() +
         "\n"
         "Examples:\n"
         "  vumo memory add place Home \"12 Main Rd, HSR Layout\"\n"
         "  vumo memory forget 7\n";
}

// Does not use serviceEnvironment: its text lists only HOME and says that the service is not
// contacted.
std::string installSkill() {
  return "Usage:\n"
         "  vumo install-skill [--harness claude-code|codex|all] [--print]\n"
         "\n"
         "Installs the skill document that teaches AI coding agents to drive vumo.\n"
         "The service is not contacted.\n"
         "\n"
         "Changes: writes ~/.claude/skills/vumo/SKILL.md (claude-code) and\n"
         "~/.agents/skills/vumo/SKILL.md (codex), creating their folders and\n"
         "replacing documents already there.\n"
         "\n"
         "Flags:\n"
         "  --harness NAME  claude-code, codex or all (the default)\n"
         "  --print         also print the document on standard output\n"
         "\n"
         "Environment:\n"
         "  HOME  the home folder that holds the skill folders\n"
         "\n"
         "Examples:\n"
         "  vumo install-skill\n"
         "  vumo install-skill --harness codex --print\n";
}

// Packs its description, flags and changes without blank lines between sections, unlike the other
// topics.
std::string mcp() {
  return "Usage:\n"
         "  vumo mcp [--read-only] [--tools NAME,NAME]\n"
         "\n"
         "Serves your account to AI agents as MCP tools on stdin/stdout (2025-03-26 to\n"
         "2026-07-28) until end of input or SIGTERM. 8 calls run at once; a chat, or a\n"
         "sign_in with a code, waits its turn holding none; a cancel undoes its turn.\n"
         "Tools: whoami, list_devices, device_command, chat, list_schedules, list_skills,\n"
         "list_memory, add_memory, forget_memory, sign_in (a WhatsApp code, then it).\n"
         "Error kinds: not_signed_in, session_expired, wrong_code, invalid_arguments,\n"
         "not_found, service_error, unreachable, cancelled, too_large (a line > 8 MiB).\n"
         "Flags: --read-only       only the tools that change nothing (whoami, list_*)\n"
         "       --tools NAME,...  only the tools named (with --read-only: those in both)\n"
         "Changes: sign_in saves credentials.json; chat may book a ride (money) on a yes.\n"
         "\n" +
         serviceEnvironment() +
         "\n"
         "Examples:\n"
         "  vumo mcp --read-only              as a harness runs it, the listings only\n"
         "  claude mcp add vumo -- vumo mcp   register it (codex mcp add vumo -- vumo mcp)\n";
}

// Reached by "version", "--version" and "-v"; like logout, it is a single joined literal.
std::string version() {
  return "Usage:\n"
         "  vumo version                      (also: vumo --version, vumo -v)\n"
         "\n"
         "Prints the version line, \"vumo\" and the version number.\n"
         "\n"

         "Example:\n"
         "  vumo version\n";
}

// One help topic: the words that find it and the function that builds its text.
struct Topic {
  // Aggregate initialization leaves unused slots as empty views, which commandHelp skips, so an
  // empty word never matches.
  std::array<std::string_view, 3> words;  // unused places left empty
  std::string (*text)();
};

// Every command word and alias that has help of its own.
const Topic kTopics[] = {
    {{"login"}, login},
    {{"logout"}, logout},
    {{"whoami", "me"}, whoami},
    {{"devices", "boxes"}, devices},
    {{"do"}, doCommand},
    {{"chat", "ask", "ride"}, chat},
    {{"schedules"}, schedules},
    {{"skills"}, skills},
    {{"memory"}, memory},
    {{"install-skill"}, installSkill},
    {{"mcp"}, mcp},
    {{"version", "--version", "-v"}, version},
};

}  // namespace

// Scans topics in table order and returns the first whose words include `word` exactly, case
// included. It returns nullopt for any other word, so the caller decides what an unknown word
// means.
std::optional<std::string> commandHelp(std::string_view word) {
  for (const Topic& t : kTopics) {
    for (std::string_view w : t.words) {
      // The builder is called only here, so only the matched topic's text is ever built.
      if (!w.empty() && w == word) return t.text();
    }
  }
  return std::nullopt;
}
