/*
 * Builds the general usage text and the commands that print help, usage or the version. Help and
 * usage texts go out through writeHelpText, which wraps them to the width of standard output's
 * window, each line going on under its own indentation.
 */
#include "usage.h"

#include <optional>

#include "help.h"
#include "state/config.h"
#include "term/io.h"
#include "term/word_wrap.h"
#include "version.h"

// Built anew at each call because the default server origin is joined in from kDefaultAPI, so the
// text cannot be one literal.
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
             "  vumo mcp                          serve the account's tools to AI agents (MCP)\n"
             "  vumo version\n"
             "\n"
             "Flags:\n"
             "  --json      machine-readable output (for scripts and AI agents)\n"
             "\n"
             "Environment:\n"
             "  VUMO_API    server origin (default ") +
         std::string(kDefaultAPI) +
         ")\n"
         "  VUMO_TOKEN  session token (overrides the saved login)\n"
         "Run `vumo help <command>` for a command's flags, environment and examples.\n";
}

Error writeHelpText(std::string_view text) {
  // A width of 0 leaves the text as it is, since wrappedUnderIndent passes it through unchanged.
  return writeOut(wrappedUnderIndent(text, terminalWidth(Stream::Out)));
}

Error cmdHelp(const Invocation& in) {
  // Words after the topic have been named as ignored: the topic still counts.
  if (!in.words.empty()) {
    // Only the first word names the topic; a topic with no help of its own falls through to the
    // usage text instead of an error.
    if (std::optional<std::string> help = commandHelp(in.words.front())) {
      writeHelpText(*help);
      return {};
    }
  }
  writeHelpText(usage());
  return {};
}

Error cmdUsage(const Invocation&) {
  writeHelpText(usage());
  return {};
}

Error cmdVersion(const Invocation&) {
  // The version string and one line feed, written with no wrapping.
  writeOut("vumo " + std::string(version) + "\n");
  return {};
}
