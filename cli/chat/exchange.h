#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http.h"
#include "chat/event.h"
#include "error.h"
#include "state/convo.h"

// The chat engine: one exchange with the assistant (the request, the
// stream and its events, the exchange's bound, the record step in the
// conversation file, stopping on request). It shows nothing itself: what
// happens is reported to a ChatObserver, and each way of showing a chat is
// one observer.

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

// What an exchange reports as it runs. Every method does nothing unless
// overridden; the event methods are called only for events that became
// part of the exchange, in stream order, each before onEvent for it.
class ChatObserver {
 public:
  virtual ~ChatObserver() = default;

  // A piece of the reply body arrived; called before its events.
  virtual void onReceived() {}
  // The stream is over (also when nothing came), before anything is recorded.
  virtual void onStreamEnd() {}

  // A "text" event's delta, possibly empty.
  virtual void onText(std::string_view /*delta*/) {}
  // A "tool" event: the name of the tool that runs.
  virtual void onTool(std::string_view /*name*/) {}
  // A "tool_result" event: its result as raw JSON, none when absent.
  virtual void onToolResult(const std::optional<std::string>& /*json*/) {}
  // An "error" event's message.
  virtual void onError(std::string_view /*message*/) {}
  // A "done" event's thread id (0 when it carried none).
  virtual void onDone(std::int64_t /*threadId*/) {}
  // Every event above, and those of other types but "result", as the JSON
  // object received.
  virtual void onEvent(std::string_view /*json*/) {}

  // The exchange was read and recorded: `x` as it ended, `reply` its reply
  // trimmed. Not called when no reply came.
  virtual void onFinished(const ChatExchange& /*x*/, std::string_view /*reply*/) {}
};

// Reports to several observers, in the order given.
class ChatObservers : public ChatObserver {
 public:
  explicit ChatObservers(std::vector<ChatObserver*> each) : each_(std::move(each)) {}

  void onReceived() override;
  void onStreamEnd() override;
  void onText(std::string_view delta) override;
  void onTool(std::string_view name) override;
  void onToolResult(const std::optional<std::string>& json) override;
  void onError(std::string_view message) override;
  void onDone(std::int64_t threadId) override;
  void onEvent(std::string_view json) override;
  void onFinished(const ChatExchange& x, std::string_view reply) override;

 private:
  std::vector<ChatObserver*> each_;
};

// Acts on one decoded event: collects it into `x` and reports it to `o`.
// An event that would take the exchange past kExchangeLimit ends it: that
// event and every later one are dropped (false), and the error text
// becomes "chat: reply exceeds the 8 MiB limit" unless an error event set
// one.
bool applyEvent(ChatEvent& e, ChatExchange& x, ChatObserver& o);

// Acts on one line of the stream: a "data: " line holding one decodable
// JSON object is an event (applyEvent, then onEvent with its JSON when it
// counted); every other line is skipped, and so is an event any of whose
// "type" members says "result", a type reserved for the closing line of
// the event feed. `secret`, when given, shows as *** in everything the
// event brings: its delta, tool, tool result, message, and every string of
// the JSON that onEvent gets.
void handleStreamLine(std::string_view line, ChatExchange& x, ChatObserver& o,
                      std::string_view secret = {});

// The compact request body: history, message, no_music and thread_id.
std::string encodeChatBody(std::string_view message, const Convo& memory);

// How one exchange ended, for a caller that goes on after it.
enum class Ended {
  Recorded,  // the reply was read, perhaps in part, and recorded
  NoReply,   // a transport failure or a failed status: nothing recorded
  Expired,   // status 401: the session token is no longer accepted
};

struct ExchangeResult {
  Ended ended = Ended::Recorded;
  Error error;      // what the command reports; empty on success
  long status = 0;  // the reply's status; 0 when none came
};

// Asked while the reply is awaited and read; true stops the reading.
using StopCheck = std::function<bool()>;

// What the caller may add to an exchange; each is optional.
struct ExchangeHooks {
  StopCheck stop;       // true ends the reading
  http::TickHook tick;  // called now and then while the exchange lasts
};

// One whole exchange: sends `message` with the memory in `x`, reads the
// reply into `x` reporting to `o`, and runs the record step. A `stop` that
// turns true ends the reading; what arrived until then is recorded as the
// reply, and nothing is recorded when the reply's status had not arrived
// yet. A stream cut off is recorded as far as it came, with its cause as
// the error. The session token the call sent shows as *** in the error
// and, when it is 8 characters or longer, in all that the stream brings
// (see handleStreamLine), the joined reply included.
ExchangeResult runExchange(std::string_view message, ChatExchange& x, ChatObserver& o,
                           const ExchangeHooks& hooks = {});
