#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json_write.h"
#include "mcp/arguments.h"

// The tools the server offers: each one does what one command does, through
// the same functions, and answers with what that command would show.
namespace mcp {

// The bounds of a result: past them a client would choke on it (some drop
// a message nested a few hundred deep), so the call fails instead.
inline constexpr std::size_t kResultDepthLimit = 64;
inline constexpr std::size_t kResultTextLimit = 8 * 1024 * 1024;

// What a tool's run is given besides its arguments.
struct ToolCall {
  const Arguments& args;
  // Sends `message` to the client as progress, when it asked for progress.
  std::function<void(std::string_view message)> progress;
  // True once the call is cancelled or the server is ending.
  std::function<bool()> stopped;
  // The tool's name, and the bytes its result's text and structured
  // content may take together before the response passes the line bound.
  std::string_view tool = {};
  std::size_t room = kResultTextLimit;
};

// What a tool answers.
struct ToolResult {
  std::string text;                       // what the command shows on a terminal
  std::optional<std::string> structured;  // a JSON object's text, when there is one
  bool isError = false;
};

// Hints for clients about what a tool does to the world.
struct Hints {
  bool readOnly = false;
  bool destructive = false;
  bool idempotent = false;
  bool openWorld = false;
};

// What a call must wait for before it runs.
enum class Turn {
  Any,           // nothing: it only reads the saved sign-in, beside others
  Conversation,  // the chats before it: the conversation file is one thread
  SignIn,        // every call that reads the saved sign-in, which it replaces
};

struct Tool {
  std::string_view name;
  std::string_view title;
  std::string_view description;  // for a model: what it does and what it changes
  std::span<const Param> params;
  Hints hints;
  std::string_view outputSchema;  // JSON text; empty when the tool declares none
  ToolResult (*run)(const ToolCall& call);
  Turn turn = Turn::Any;
};

// Every tool, in the order tools/list gives them.
std::span<const Tool> tools();

// The tool named exactly `name`, or nullptr.
const Tool* findTool(std::string_view name);

// Writes the members of the result of tools/list ("tools": [...]) into an
// object the caller opens and closes.
void writeToolListMembers(json::Writer& w);

// Writes the members of `r` as the result of tools/call into an object the
// caller opens and closes.
void writeToolResultMembers(json::Writer& w, const ToolResult& r);

// A result that reports `text` as the tool's failure.
ToolResult toolError(std::string text);

// The failure of a result of `bytes` that cannot be passed on whole within
// the line bound: how large it was, and the command line that shows it
// whole for what the tool named `tool` answers.
ToolResult tooLarge(std::string_view tool, std::size_t bytes);

// `text`, an error of the commands' work, as an agent can act on it: the
// next step a person would take at a terminal ("run `vumo login`", which
// waits for a code typed there) becomes the tool that does it.
std::string forAgent(std::string text);

// The runs, one per tool: the only place that calls the commands' work.
ToolResult runWhoami(const ToolCall& call);
ToolResult runListDevices(const ToolCall& call);
ToolResult runDeviceCommand(const ToolCall& call);
ToolResult runChat(const ToolCall& call);
ToolResult runListSchedules(const ToolCall& call);
ToolResult runListSkills(const ToolCall& call);
ToolResult runListMemory(const ToolCall& call);
ToolResult runAddMemory(const ToolCall& call);
ToolResult runForgetMemory(const ToolCall& call);
ToolResult runSignIn(const ToolCall& call);

}  // namespace mcp
