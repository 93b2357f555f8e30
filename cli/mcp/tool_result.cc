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
