#include <cstdio>
#include <utility>

#include "core/json_scan.h"
#include "mcp/json_members.h"
#include "mcp/tools.h"
#include "term/terminal.h"

namespace mcp {

ToolResult toolError(std::string text) {
  ToolResult r;
  r.text = std::move(text);
  r.isError = true;
  return r;
}

namespace {

// The command line that shows whole what the tool named `tool` answers.
std::string_view wholeCommand(std::string_view tool) {
  static constexpr std::pair<std::string_view, std::string_view> kCommands[] = {
      {"whoami", "vumo whoami --json"},
      {"list_devices", "vumo devices --json"},
      {"device_command", "vumo do --json"},
      {"chat", "vumo chat --json"},
      {"list_schedules", "vumo schedules --json"},
      {"list_skills", "vumo skills --json"},
      {"list_memory", "vumo memory --json"},
      {"add_memory", "vumo memory --json"},
      {"forget_memory", "vumo memory --json"},
  };
  for (const auto& [name, command] : kCommands) {
    if (name == tool) return command;
  }
  return "vumo";
}

}  // namespace

ToolResult tooLarge(std::string_view tool, std::size_t bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return toolError("the reply is " + std::string(size) +
                   ", too large to pass on: shown as text and as JSON in one message it passes "
                   "the 8 MiB a message may hold; `" +
                   std::string(wholeCommand(tool)) + "` shows it whole");
}

std::string forAgent(std::string text) {
  constexpr std::string_view kTerminalStep = "run `vumo login`";
  constexpr std::string_view kToolStep = "call the sign_in tool";
  for (std::size_t at = text.find(kTerminalStep); at != std::string::npos;
       at = text.find(kTerminalStep, at + kToolStep.size())) {
    text.replace(at, kTerminalStep.size(), kToolStep);
  }
  return text;
}

void writeToolResultMembers(json::Writer& w, const ToolResult& r) {
  w.key("content");
  w.beginArray();
  w.beginObject();
  w.key("type");
  w.string("text");
  w.key("text");
  // What a terminal would show: the service's control characters visible,
  // never acted on by whatever displays the text.
  w.string(text::forTerminal(r.text));
  w.endObject();
  w.endArray();
  if (r.structured && typeOf(*r.structured) == JsonType::Object && json::isValid(*r.structured)) {
    w.key("structuredContent");
    w.raw(*r.structured);
  }
  if (r.isError) {
    w.key("isError");
    w.boolean(true);
  }
}

}  // namespace mcp
