#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/http.h"
#include "api/reply_buffer.h"
#include "error.h"

// The service client: every call to the service goes through here, so that
// reading the configuration, the sign-in check, the headers, the meaning of
// a status and the size bound of a reply held in memory are the same for
// all. Calls come in two forms over one set-up: the whole reply
// (`request`), or the body of a successful reply handed on as it arrives
// (`stream`).

// Whether a call needs the session token (sent as a bearer token).
enum class Auth { None, Required };

// The most of a reply body that is held in memory.
inline constexpr std::size_t kReplyLimit = 8 * 1024 * 1024;

// How the error of a failed status (300 or above, other than 401) reads.
enum class FailureText {
  // "<METHOD> <path>: <status> <message>": the reply's "error" member, or
  // else the whole reply trimmed, as quoteReply shows it.
  ServiceMessage,
  // "<name>: <status> <reply trimmed>", the reply as quoteReply shows it;
  // a reply over the 8 MiB limit gives
  // "<name>: <status> reply exceeds the 8 MiB limit".
  WholeReply,
};

// One call: the service origin followed by `path`.
struct Call {
  std::string_view method;          // "GET", "POST", "DELETE"
  std::string_view path;            // starts with "/v1/"
  std::optional<std::string> body;  // compact JSON; none: no body at all
  Auth auth = Auth::Required;
  std::string_view accept;  // the Accept header's value; empty: no header
  std::chrono::milliseconds limit{120'000};
  FailureText failureText = FailureText::ServiceMessage;
  std::string_view name;      // names the call in a WholeReply failure
  http::TickHook onTick;      // optional: called now and then while the call lasts
  http::StopHook shouldStop;  // optional: asked as often; true ends the call as Stopped
  // Optional: told the session token the call sends (empty when none) once
  // it is about to go out, before any of the reply arrives, so that the
  // service's words can be shown without it as they come.
  std::function<void(std::string_view token)> onSend;
};

// The body of a successful reply, or the error that stands for it.
struct Reply {
  ReplyBuffer body{kReplyLimit};
  Error error;
  long status = 0;     // the reply's status; 0 when none came
  std::string origin;  // the service origin asked (before any redirect); empty on failure
};

// Sends one request with `body` (compact JSON) when given, and returns the
// reply body of a status below 300. Every other outcome, a body over the
// limit or cut off included, is an error with a ready-made message.
Reply request(std::string_view method, std::string_view path,
              const std::optional<std::string>& body, Auth auth);

// Receives the body of a successful reply piece by piece as it arrives;
// returning false stops the reading (a clean stop, not a failure).
using BodySink = std::function<bool(std::string_view piece)>;

// How a streamed call ended.
struct Streamed {
  // The call failed; then nothing reached the sink, unless memory ran out
  // part way.
  Error error;
  long status = 0;  // the reply's status; 0 when none came (a failure, or stopped before)
  http::BodyEnd end = http::BodyEnd::Complete;
  std::string cause;  // why the body broke off, when end == Broken
  // The session token the call carried (empty when none), so that the
  // service's words from the body can be quoted in an error without it.
  std::string sentToken;
  std::string origin;  // the service origin asked (before any redirect); empty on failure
};

// Performs `call`, handing the body of a reply below 300 to `sink`.
Streamed stream(const Call& call, const BodySink& sink);

// While alive, every call this thread makes without a stop hook of its own
// asks `stop` as its hook: a caller that runs the commands' work (a tool
// call of the MCP server) can cancel the service request under it without
// each command passing the hook along. Scopes do not nest.
class CallStopScope {
 public:
  explicit CallStopScope(http::StopHook stop);
  ~CallStopScope();
  CallStopScope(const CallStopScope&) = delete;
  CallStopScope& operator=(const CallStopScope&) = delete;
};

// The error of a call that needs the session token while none is in effect
// ("not signed in …", naming the origins when VUMO_API set the saved
// sign-in aside); empty when there is one.
Error checkSignedIn();

// The User-Agent header line that every call to the service carries.
std::string userAgentHeader();
