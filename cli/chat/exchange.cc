#include "chat/exchange.h"

#include <chrono>
#include <utility>

#include "api/line_splitter.h"
#include "api/reply_quote.h"
#include "api/request.h"
#include "api/trace.h"
#include "core/json_write.h"
#include "core/text.h"

namespace {

constexpr std::string_view kDataPrefix = "data: ";
constexpr std::size_t kLineBuffer = 1024 * 1024;
constexpr std::size_t kLineLimit = 8 * 1024 * 1024;
// Generation with tool runs can take minutes; the whole exchange, stream
// included, gets this long.
constexpr std::chrono::seconds kChatLimit{180};

// Counts `n` more bytes into the exchange; false, with the exchange ended,
// when they would take it past the limit.
bool hold(ChatExchange& x, std::size_t n) {
  if (n > kExchangeLimit - x.held) {
    x.overLimit = true;
    if (x.error.empty()) x.error = "chat: reply exceeds the 8 MiB limit";
    return false;
  }
  x.held += n;
  return true;
}

// Whether a string of `json` could hold `secret`: it stands there as
// written, or an escape could spell it.
bool mayHold(std::string_view json, std::string_view secret) {
  return !secret.empty() &&
         (json.find(secret) != std::string_view::npos || json.find('\\') != std::string_view::npos);
}

// A service could echo the session token it was sent in any member of an
// event: nothing the exchange shows, gathers or records carries it.
void hideSecret(ChatEvent& e, std::string_view secret) {
  if (secret.empty()) return;
  e.delta = withoutSecret(std::move(e.delta), secret);
  e.tool = withoutSecret(std::move(e.tool), secret);
  e.message = withoutSecret(std::move(e.message), secret);
  if (e.toolResult && mayHold(*e.toolResult, secret)) {
    e.toolResult = withoutSecretInStrings(*e.toolResult, secret);
  }
}

}  // namespace

void ChatObservers::onReceived() {
  for (ChatObserver* o : each_) o->onReceived();
}
void ChatObservers::onStreamEnd() {
  for (ChatObserver* o : each_) o->onStreamEnd();
}
void ChatObservers::onText(std::string_view delta) {
  for (ChatObserver* o : each_) o->onText(delta);
}
void ChatObservers::onTool(std::string_view name) {
  for (ChatObserver* o : each_) o->onTool(name);
}
void ChatObservers::onToolResult(const std::optional<std::string>& json) {
  for (ChatObserver* o : each_) o->onToolResult(json);
}
void ChatObservers::onError(std::string_view message) {
  for (ChatObserver* o : each_) o->onError(message);
}
void ChatObservers::onDone(std::int64_t threadId) {
  for (ChatObserver* o : each_) o->onDone(threadId);
}
void ChatObservers::onEvent(std::string_view json) {
  for (ChatObserver* o : each_) o->onEvent(json);
}
void ChatObservers::onFinished(const ChatExchange& x, std::string_view reply) {
  for (ChatObserver* o : each_) o->onFinished(x, reply);
}

bool applyEvent(ChatEvent& e, ChatExchange& x, ChatObserver& o) {
  if (x.overLimit) return false;  // the exchange ended before this event
  if (e.type == "text") {
    if (!hold(x, e.delta.size())) return false;
    o.onText(e.delta);
    x.reply += e.delta;
  } else if (e.type == "tool") {
    if (!hold(x, e.tool.size() + kEntryCost)) return false;
    o.onTool(e.tool);
    if (!x.tools) x.tools.emplace();
    x.tools->push_back(std::move(e.tool));
  } else if (e.type == "tool_result") {
    if (!hold(x, (e.toolResult ? e.toolResult->size() : 0) + kEntryCost)) return false;
    o.onToolResult(e.toolResult);
    if (!x.toolResults) x.toolResults.emplace();
    x.toolResults->push_back(std::move(e.toolResult));
  } else if (e.type == "error") {
    o.onError(e.message);
    x.error = std::move(e.message);
  } else if (e.type == "done") {
    o.onDone(e.threadId);
    if (e.threadId != 0) x.memory.threadId = e.threadId;
  }
  return true;
}

void handleStreamLine(std::string_view line, ChatExchange& x, ChatObserver& o,
                      std::string_view secret) {
  if (!line.starts_with(kDataPrefix)) return;
  const std::string_view json = line.substr(kDataPrefix.size());
  ChatEvent e;
  if (!decodeEvent(json, e)) return;
  // Null decodes as an empty event, yet every event is an object.
  const std::size_t start = json.find_first_not_of(" \t\n\r");
  if (json[start] != '{') return;
  // A service's "result" would pass, in the event feed, for the program's
  // own account of the exchange.
  if (e.claimsResult) return;
  hideSecret(e, secret);
  if (!applyEvent(e, x, o)) return;
  if (mayHold(json, secret)) {
    o.onEvent(withoutSecretInStrings(json, secret));
  } else {
    o.onEvent(json);
  }
}

std::string encodeChatBody(std::string_view message, const Convo& memory) {
  json::Writer w(json::Layout::Compact);
  w.beginObject();
  w.key("history");
  writeHistory(w, memory.history);
  w.key("message");
  w.string(message);
  w.key("no_music");
  w.boolean(true);
  w.key("thread_id");
  w.integer(memory.threadId);
  w.endObject();
  return w.take();
}

namespace {

Call chatCall(std::string_view message, const Convo& memory) {
  Call call;
  call.method = "POST";
  call.path = "/v1/chat/stream";
  call.body = encodeChatBody(message, memory);
  call.accept = "text/event-stream";
  call.limit = kChatLimit;
  call.failureText = FailureText::WholeReply;
  call.name = "chat";
  return call;
}

// The session is over for every later exchange too.
bool endsSession(const Streamed& res) { return res.status == 401; }

}  // namespace

ExchangeResult runExchange(std::string_view message, ChatExchange& x, ChatObserver& o,
                           const ExchangeHooks& hooks) {
  std::string hidden;  // the token the stream's text must not show
  LineSplitter lines(kLineBuffer, kLineLimit,
                     [&](std::string_view line) { handleStreamLine(line, x, o, hidden); });
  bool tooLong = false;
  Call call = chatCall(message, x.memory);
  call.onSend = [&](std::string_view token) {
    if (token.size() >= kShortestHiddenToken) hidden = token;
  };
  call.shouldStop = hooks.stop;
  call.onTick = hooks.tick;
  const Streamed res = stream(call, [&](std::string_view piece) {
    o.onReceived();
    if (hooks.stop && hooks.stop()) return false;
    if (!lines.feed(piece)) {
      tooLong = true;
      return false;
    }
    return !x.overLimit;  // past the bound the exchange ends like a stream cut off
  });
  o.onStreamEnd();
  if (res.error) {
    return {endsSession(res) ? Ended::Expired : Ended::NoReply, res.error, res.status};
  }
  if (res.status == 0) return {Ended::NoReply, {}};  // stopped before the reply began

  // A stream that breaks off still counts as far as it came: the partial
  // reply is shown and remembered, but the command does not claim success.
  // One stopped on purpose is as complete as it was asked to be.
  std::string cutCause;
  if (tooLong) {
    cutCause = "a line exceeds the 8 MiB limit";
  } else if (res.end != http::BodyEnd::Stopped) {
    lines.finish();
    if (res.end == http::BodyEnd::Broken) cutCause = res.cause;
  }
  if (!cutCause.empty() && x.error.empty()) x.error = "chat: stream cut off: " + cutCause;
  // An error event's message is the service's own text: no error text
  // carries the session token; nor does a reply whose deltas split it.
  x.error = withoutSecret(std::move(x.error), res.sentToken);
  x.reply = withoutSecret(std::move(x.reply), hidden);

  const std::string_view reply = text::trim(x.reply);
  Recorded recorded = recordExchange(x.memory, message, reply);
  http::trace::note(recorded.unlocked);
  // The reply has been shown: a turn that could not be kept fails the
  // command, unless the service's own failure is already its error.
  if (recorded.busy && x.error.empty()) x.error = std::move(recorded.busy.text);
  o.onFinished(x, reply);
  return {Ended::Recorded, fail(std::move(x.error)), res.status};
}
