/*
 * Holds the table of commands and the lookups over it: findCommand matches a word against every
 * name and alias, meantCommand gathers candidate names for a suggestion, and ignoredWordsReason
 * and usageLine build the messages shown about a command.
 */
#include "command_table.h"

#include <string>
#include <vector>

#include "commands/auth.h"
#include "commands/chat.h"
#include "commands/devices.h"
#include "commands/install_skill.h"
#include "commands/listings.h"
#include "commands/memory.h"
#include "mcp/mcp_command.h"
#include "suggest.h"
#include "usage.h"

namespace {

// Each command's own flags; --json, --help and -h come from kCommonFlags and are not repeated
// here.
constexpr FlagSpec kLoginFlags[] = {
    {"--phone", FlagKind::Valued}, {"--code", FlagKind::Valued}, {"--no-prompt", FlagKind::Switch}};
constexpr FlagSpec kChatFlags[] = {{"--new", FlagKind::Switch}, {"--events", FlagKind::Switch}};
constexpr FlagSpec kMcpFlags[] = {{"--read-only", FlagKind::Switch}, {"--tools", FlagKind::Valued}};
constexpr FlagSpec kInstallSkillFlags[] = {{"--harness", FlagKind::Valued},
                                           {"--print", FlagKind::Switch}};

// The words of one row behave identically.
const Command kCommands[] = {
    {{"login"}, cmdLogin, kLoginFlags, "[--phone +91XXXXXXXXXX] [--code 123456] [--no-prompt]"},
    {{"logout"}, cmdLogout, {}, ""},
    {{"whoami", "me"}, cmdWhoami, {}, "[--json]"},
    {{"devices", "boxes"}, cmdDevices, {}, "[--json]"},
    {{"do"}, cmdDo, {}, "[--json] [\"<command>\"]", Words::FlagsAndText},
    {{"chat", "ask", "ride"},
     cmdChat,
     kChatFlags,
     "[--new] [--events] [--json] [\"<message>\"]",
     Words::FlagsAndText},
    {{"schedules"}, cmdSchedules, {}, "[--json]"},
    {{"skills"}, cmdSkills, {}, "[--json]"},
    {{"memory"},
     cmdMemory,
     {},
     "[list | add <place|preference|note> <key> <value> | forget <id>] [--json]",
     Words::FlagsAndText},
    {{"install-skill"},
     cmdInstallSkill,
     kInstallSkillFlags,
     "[--harness claude-code|codex|all] [--print]"},
    {{"mcp"}, cmdMcp, kMcpFlags, "[--read-only] [--tools NAME,NAME]"},
    {{"help"}, cmdHelp, {}, "[<command>]", Words::CommandWord},
    {{"--help", "-h"}, cmdUsage, {}, ""},
    {{"version", "--version", "-v"}, cmdVersion, {}, ""},
};

}  // namespace

// Rows are scanned in table order, and the empty places of each three-word array are skipped so an
// empty word never matches.
const Command* findCommand(std::string_view word) {
  for (const Command& c : kCommands) {
    for (std::string_view w : c.words) {
      if (!w.empty() && w == word) return &c;
    }
  }
  return nullptr;
}

std::optional<std::string_view> meantCommand(std::string_view word) {
  // A plain word is never taken for a dashed one or the other way round:
  // "tv" is not a slip for "-v".
  const bool dashed = word.starts_with('-');
  // Candidates are every non-empty name and alias on the same side of the dash rule.
  std::vector<std::string_view> words;
  for (const Command& c : kCommands) {
    for (std::string_view w : c.words) {
      if (!w.empty() && w.starts_with('-') == dashed) words.push_back(w);
    }
  }
  return completedOrClosest(word, words);
}

// The reason is chosen in order: a command-word command first, then one with flags of its own,
// else none; "login" gives "login takes only flags", "whoami" gives "whoami takes no words".
std::string ignoredWordsReason(const Command& command, std::string_view word) {
  const std::string name(word);
  if (command.takes == Words::CommandWord) return name + " takes one command word";
  if (!command.flags.empty()) return name + " takes only flags";
  return name + " takes no words";
}

// The word as typed is used, so an alias shows in its own line: "me" gives "usage: vumo me
// [--json]", and "logout", whose synopsis is empty, ends after its word.
std::string usageLine(const Command& command, std::string_view word) {
  std::string line = "usage: vumo " + std::string(word);
  if (!command.synopsis.empty()) line += " " + std::string(command.synopsis);
  return line;
}
