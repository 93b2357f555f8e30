#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/block_writer.h"
#include "invocation.h"
#include "state/convo.h"

// `chat`, `ask` and `ride`: sends one message to the assistant, streams its
// reply, and keeps the thread in the conversation memory. In JSON mode it
// prints one result object instead of streaming; with --events, one line
// per event. Without a message, on a terminal, it holds a conversation.
Error cmdChat(const Invocation& in);

// What standard output receives of the stream: the reply (as text, or as
// one JSON result), or every event as a line of JSON (--events).
enum class Feed { Reply, Events };

// The message and how the chat starts, from the command's words and
// flags: --new marks a fresh start and --events the event feed; the words
// are joined with single spaces and trimmed.
struct ChatWords {
  std::string message;
  Start startAs = Start::Continue;
  Feed feed = Feed::Reply;
};
ChatWords parseChatWords(const Invocation& in);

// One event of the stream, decoded from the JSON after "data: ".
struct ChatEvent {
  std::string type;
  std::string delta;
  std::string tool;
  std::optional<std::string> toolResult;  // raw JSON as received; none when absent
  std::string message;
  std::int64_t threadId = 0;
};

// Decodes one event object; false when `json` is not exactly one JSON
// value or some member has the wrong type.
bool decodeEvent(std::string_view json, ChatEvent& out);

// The most one exchange gathers: the bytes of the reply, of the tool names
// and of the tool results together, each tool name and tool result also
// counting kEntryCost for its place in its list (so that endless empty
// ones are bounded too).
inline constexpr std::size_t kExchangeLimit = 8 * 1024 * 1024;
inline constexpr std::size_t kEntryCost = 40;

// What one exchange gathers from the stream.
struct ChatExchange {
  std::string reply;                                                   // the deltas, joined
  std::optional<std::vector<std::string>> tools;                       // none until a tool event
  std::optional<std::vector<std::optional<std::string>>> toolResults;  // raw JSON; none: null
  std::string error;       // the last error event's message
  Convo memory;            // its thread id follows "done"
  std::size_t held = 0;    // counted against kExchangeLimit
  bool overLimit = false;  // an event did not fit: the exchange ended before it
};

// How an exchange shows itself: deltas and tool notices as they come, one
// JSON result at the end, or event lines and a result line.
enum class ChatView { Text, Json, Events };

// The view for the chosen feed and output form; --events wins over --json.
ChatView chatView(Feed feed, Output output);

// Acts on one decoded event: collects it into `x` and, outside JSON mode,
// prints what it shows (a delta on standard output, a tool notice on
// standard error). An event that would take the exchange past
// kExchangeLimit ends it: that event and every later one are dropped
// (false), and the error text becomes "chat: reply exceeds the 8 MiB
// limit" unless an error event set one.
bool applyEvent(ChatEvent& e, ChatExchange& x, Output output);

// Acts on one line of the stream: lines that are not a decodable "data: "
// event are skipped. Outside JSON mode, deltas go to standard output and
// tool notices to standard error, each in one write as it is decoded.
void handleStreamLine(std::string_view line, ChatExchange& x, Output output);

// Whether notices may carry colour: Off when NO_COLOR is set to a non-empty
// value.
enum class Colour { On, Off };
Colour noticeColour();

// The notice of a tool run: "[" name "]" and a line feed, dimmed with
// ESC "[2m" ... ESC "[0m" around the brackets when `colour` is On.
std::string toolNotice(std::string_view name, Colour colour = noticeColour());

// The compact request body: history, message, no_music and thread_id.
std::string encodeChatBody(std::string_view message, const Convo& memory);

// The JSON-mode result: error, reply (trimmed by the caller), thread_id,
// tool_results and tools, indented; written to `out` as it is produced, so
// that tool results that grow when re-indented are never held whole.
void writeChatResult(const ChatExchange& x, std::string_view reply, BlockWriter& out);

// The same, returned as one string: for small results.
std::string encodeChatResult(const ChatExchange& x, std::string_view reply);

// Writes the members of the JSON-mode result into the open object of `w`.
void writeChatResultMembers(json::Writer& w, const ChatExchange& x, std::string_view reply);

// How one exchange ended, for a caller that goes on after it.
enum class Ended {
  Recorded,  // the reply was read, perhaps in part, and recorded
  NoReply,   // a transport failure or a failed status: nothing recorded
  Expired,   // status 401: the session token is no longer accepted
};

struct ExchangeResult {
  Ended ended = Ended::Recorded;
  Error error;  // what the command reports; empty on success
};

// Asked while the reply is awaited and read; true stops the reading.
using StopCheck = std::function<bool()>;

// One whole exchange: sends `message` with the memory in `x`, reads the
// reply into `x` showing it as `view` says, runs the record step and
// writes the closing output. A `stop` that turns true ends the reading;
// what arrived until then is recorded as the reply, and nothing is
// recorded when the reply's status had not arrived yet.
ExchangeResult runExchange(std::string_view message, ChatExchange& x, ChatView view,
                           const StopCheck& stop = {});
