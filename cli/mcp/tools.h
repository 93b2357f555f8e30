#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// What kind of failure an error result reports, for an agent to branch on.
enum class ErrorKind {
  NotSignedIn,       // no sign-in: sign_in mends it
  SessionExpired,    // the service refused the session (401): sign_in mends it
  WrongCode,         // sign_in's code was refused
  InvalidArguments,  // the arguments do not fit the tool
  NotFound,          // the service has no such thing (404)
  ServiceError,      // the service failed, or answered what the tool cannot pass on
  Unreachable,       // no answer came: no connection, a time limit, a bad origin
  TooLarge,          // the reply or the result is past what can be passed on
  Cancelled,         // the call was stopped before it finished
};

// The name of `kind` as error results carry it ("not_signed_in").
std::string_view errorKindName(ErrorKind kind);

// Why a call failed.
struct ToolFailure {
  ErrorKind kind = ErrorKind::ServiceError;
  std::string message;  // the failure alone, without what the call showed before it
  long status = 0;      // the service's HTTP status; 0 when it did not answer
};

// What a tool answers.
struct ToolResult {
  std::string text;                       // what the command shows on a terminal
  std::optional<std::string> structured;  // a successful result's JSON object
  std::optional<ToolFailure> failure;     // set: an error result

  bool isError() const { return failure.has_value(); }
};

// What a client's revision has of a result: 2025-03-26 knows neither
// titles, output schemas nor structured content.
enum class Shape { Full, Plain };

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
  std::string_view outputSchema;  // JSON text of what a successful call's structured content is
  ToolResult (*run)(const ToolCall& call);
  Turn turn = Turn::Any;
};

// Every tool the server has, in the order tools/list gives them.
std::span<const Tool> allTools();

// The names of the tools that change nothing.
std::vector<std::string_view> readOnlyToolNames();

// Offers only the tools named in `names` from now on; called once, before
// any message is read.
void offerOnly(const std::vector<std::string_view>& names);

// The tool offered under exactly `name`, or nullptr.
const Tool* findTool(std::string_view name);

// Writes the members of the result of tools/list ("tools": [...]) into an
// object the caller opens and closes.
void writeToolListMembers(json::Writer& w, Shape shape = Shape::Full);

// Writes the members of `r` as the result of tools/call into an object the
// caller opens and closes.
void writeToolResultMembers(json::Writer& w, const ToolResult& r, Shape shape = Shape::Full);

// A result that reports `text` as the tool's failure of `kind`.
ToolResult toolError(ErrorKind kind, std::string text, long status = 0);

// A failure of the commands' work (`text`, and the reply's `status`, 0 when
// none came) as a result: its kind, and the next step as forAgent words it.
ToolResult serviceFailure(const std::string& text, long status);

// `r` as it may be answered for `tool` in `shape`: a successful result
// whose structured content does not fit the tool's output schema becomes
// an error result that names the member, since a client would reject it.
// A revision without structured content takes the text as it is.
ToolResult checkedResult(const Tool& tool, ToolResult r, Shape shape);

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
