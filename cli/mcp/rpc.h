#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_write.h"

// JSON-RPC 2.0 as the protocol uses it: one message per line, read from
// text and written as compact text (the caller adds the line end).
namespace mcp {

// The most a line holds, either way, its line end not counted. The official
// clients read at most 10 MiB a line and drop the session past it.
inline constexpr std::size_t kLineLimit = 8 * 1024 * 1024;

// The error codes of JSON-RPC.
enum class RpcCode {
  ParseError = -32700,
  InvalidRequest = -32600,
  MethodNotFound = -32601,
  InvalidParams = -32602,
  InternalError = -32603,
  // The stateless revision's: the request's protocol version is not one
  // this server speaks.
  UnsupportedProtocolVersion = -32022,
};

// What one line holds.
struct Message {
  enum class Kind {
    Request,       // method and id: answered
    Notification,  // method, no id: never answered
    Response,      // an answer from the peer, to nothing this side asked: ignored
    Blank,         // only white space: ignored
    Batch,         // a JSON array of messages, its text in `params`
    Invalid,       // answered with `code` and `problem`
  };
  Kind kind = Kind::Invalid;
  std::string id = "null";  // the id's exact JSON text, or null when there is none to echo
  std::string method;
  std::string params;  // the params' JSON text; empty when absent or null
  RpcCode code = RpcCode::InvalidRequest;
  std::string problem;  // why it is invalid, as the error message says it
};

// Reads one line (without its line end) as a message. A line that is not
// JSON, or not UTF-8, is a parse error with no id to echo. An id is kept as
// its exact text and echoed byte for byte.
Message readMessage(std::string_view line);

// The answer to a line longer than the protocol's bound of `limitText`.
Message tooLongLine(std::string_view limitText);

// Writes one JSON value into a message being built.
using ResultWriter = std::function<void(json::Writer& w)>;

// A response carrying `resultJson` (one JSON value) for request `id`.
std::string resultLine(std::string_view id, std::string_view resultJson);

// A response for request `id` whose result `writeResult` writes in place,
// so that a large result is not first built as text of its own.
std::string resultLine(std::string_view id, const ResultWriter& writeResult);

// The same, given up as soon as it passes `limit` bytes, so that a result
// too large to send is never built whole: none then.
std::optional<std::string> resultLineWithin(std::size_t limit, std::string_view id,
                                            const ResultWriter& writeResult);

// An error response for request `id` (its JSON text; "null" when unknown).
std::string errorLine(std::string_view id, RpcCode code, std::string_view message);

// The same, with `dataJson` (one JSON value) as the error's data.
std::string errorLine(std::string_view id, RpcCode code, std::string_view message,
                      std::string_view dataJson);

// A notification of `method` with `paramsJson` (one JSON object, compact
// as json::Writer writes it), copied as it is: a progress token in it
// reaches the client byte for byte.
std::string notificationLine(std::string_view method, std::string_view paramsJson);

}  // namespace mcp
