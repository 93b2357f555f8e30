#include <cstdio>
#include <utility>

#include "core/json_scan.h"
#include "core/text.h"
#include "mcp/json_members.h"
#include "mcp/output_check.h"
#include "mcp/tools.h"
#include "term/terminal.h"

namespace mcp {
namespace {

bool startsWith(std::string_view text, std::string_view head) { return text.starts_with(head); }

bool holds(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The kind of a failure of the commands' work, from the reply's status
// when one came, else from the words of the failure.
ErrorKind kindOf(std::string_view text, long status) {
  if (status == 401) return ErrorKind::SessionExpired;
  if (status == 404) return ErrorKind::NotFound;
  if (status >= 300) return ErrorKind::ServiceError;
  if (startsWith(text, "not signed in")) return ErrorKind::NotSignedIn;
  if (holds(text, "exceeds the 8 MiB limit")) return ErrorKind::TooLarge;
  // The service answered, and what it sent failed (an error event, a
  // stream cut off).
  if (status > 0) return ErrorKind::ServiceError;
  return ErrorKind::Unreachable;
}

// An error result's structured content: {"error": {"kind", "message",
// "status"}}, the status only when the service answered.
//
// Error results are exempt from a tool's output schema (the protocol says
// so, and the 2.x client skips them), but the 1.x SDK checks any structured
// content it gets against the schema, error or not: so every output
// schema admits this object too (see tool_catalog.cc).
void writeFailure(json::Writer& w, const ToolFailure& f) {
  w.beginObject();
  w.key("error");
  w.beginObject();
  w.key("kind");
  w.string(errorKindName(f.kind));
  w.key("message");
  w.string(text::forTerminal(f.message));
  if (f.status != 0) {
    w.key("status");
    w.integer(f.status);
  }
  w.endObject();
  w.endObject();
}

}  // namespace

std::string_view errorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotSignedIn:
      return "not_signed_in";
    case ErrorKind::SessionExpired:
      return "session_expired";
    case ErrorKind::WrongCode:
      return "wrong_code";
    case ErrorKind::InvalidArguments:
      return "invalid_arguments";
    case ErrorKind::NotFound:
      return "not_found";
    case ErrorKind::ServiceError:
      return "service_error";
    case ErrorKind::Unreachable:
      return "unreachable";
    case ErrorKind::TooLarge:
      return "too_large";
    case ErrorKind::Cancelled:
      return "cancelled";
  }
  return "service_error";
}

ToolResult toolError(ErrorKind kind, std::string text, long status) {
  ToolResult r;
  r.failure = ToolFailure{kind, text, status};
  r.text = std::move(text);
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
  return toolError(ErrorKind::TooLarge,
                   "the reply is " + std::string(size) +
                   ", too large to pass on: shown as text and as JSON in one message it passes "
                   "the 8 MiB a message may hold; `" +
                   std::string(wholeCommand(tool)) + "` shows it whole");
}

ToolResult serviceFailure(const std::string& text, long status) {
  return toolError(kindOf(text, status), forAgent(text), status);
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

ToolResult checkedResult(const Tool& tool, ToolResult r, Shape shape) {
  if (r.isError() || shape == Shape::Plain) return r;
  const std::string name(tool.name);
  if (!r.structured || typeOf(*r.structured) != JsonType::Object || !json::isValid(*r.structured)) {
    return toolError(ErrorKind::ServiceError, "the service's reply is not a JSON object, so " +
                                                  name + " cannot pass it on as its result");
  }
  if (std::string problem = schemaMismatch(*r.structured, tool.outputSchema); !problem.empty()) {
    return toolError(ErrorKind::ServiceError,
                     "the service's reply does not fit the result of " + name + ": " + problem);
  }
  return r;
}

void writeToolResultMembers(json::Writer& w, const ToolResult& r, Shape shape) {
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
  if (shape == Shape::Full) {
    if (r.failure) {
      w.key("structuredContent");
      writeFailure(w, *r.failure);
    } else if (r.structured && typeOf(*r.structured) == JsonType::Object &&
               json::isValid(*r.structured)) {
      w.key("structuredContent");
      w.raw(*r.structured);
    }
  }
  if (r.isError()) {
    w.key("isError");
    w.boolean(true);
  }
}

}  // namespace mcp
