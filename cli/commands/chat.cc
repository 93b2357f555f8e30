#include "commands/chat.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <utility>

#include "api/line_splitter.h"
#include "api/request.h"
#include "args.h"
#include "commands/chat_events.h"
#include "commands/chat_input.h"
#include "commands/chat_session.h"
#include "commands/waiting.h"
#include "core/json_decode.h"
#include "core/json_write.h"
#include "core/text.h"

namespace {

constexpr std::string_view kUsage = "usage: vumo chat \"book a bike ride from home to office\"";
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

}  // namespace

bool applyEvent(ChatEvent& e, ChatExchange& x, Output output) {
  if (x.overLimit) return false;  // the exchange ended before this event
  if (e.type == "text") {
    if (!hold(x, e.delta.size())) return false;
    if (output == Output::Text && !e.delta.empty()) writeOutShown(e.delta);
    x.reply += e.delta;
  } else if (e.type == "tool") {
    if (!hold(x, e.tool.size() + kEntryCost)) return false;
    if (output == Output::Text) writeErr(toolNotice(shownOn(Stream::Err, e.tool)));
    if (!x.tools) x.tools.emplace();
    x.tools->push_back(std::move(e.tool));
  } else if (e.type == "tool_result") {
    if (!hold(x, (e.toolResult ? e.toolResult->size() : 0) + kEntryCost)) return false;
    if (!x.toolResults) x.toolResults.emplace();
    x.toolResults->push_back(std::move(e.toolResult));
  } else if (e.type == "error") {
    x.error = std::move(e.message);
  } else if (e.type == "done") {
    if (e.threadId != 0) x.memory.threadId = e.threadId;
  }
  return true;
}

ChatWords parseChatWords(const Invocation& in) {
  ChatWords w;
  if (in.flags.has("--new")) w.startAs = Start::Fresh;
  if (in.flags.has("--events")) w.feed = Feed::Events;
  w.message = text::trim(joinWords(in.words));
  return w;
}

namespace {

bool decodeToolResult(json::Reader& r, ChatEvent& e) { return r.raw(e.toolResult.emplace()); }

constexpr json::Field<ChatEvent> kEventFields[] = {
    {"type", &ChatEvent::type},       {"delta", &ChatEvent::delta},
    {"tool", &ChatEvent::tool},       {"tool_result", decodeToolResult},
    {"message", &ChatEvent::message}, {"thread_id", &ChatEvent::threadId},
};

}  // namespace

bool decodeEvent(std::string_view json, ChatEvent& out) {
  ChatEvent e;
  if (json::decode(json, e, kEventFields) != json::Decoded::Ok) return false;
  out = std::move(e);
  return true;
}

ChatView chatView(Feed feed, Output output) {
  if (feed == Feed::Events) return ChatView::Events;
  return output == Output::Json ? ChatView::Json : ChatView::Text;
}

void handleStreamLine(std::string_view line, ChatExchange& x, Output output) {
  if (!line.starts_with(kDataPrefix)) return;
  ChatEvent e;
  if (!decodeEvent(line.substr(kDataPrefix.size()), e)) return;
  applyEvent(e, x, output);
}

Colour noticeColour() {
  const char* noColor = std::getenv("NO_COLOR");
  return noColor != nullptr && *noColor != '\0' ? Colour::Off : Colour::On;
}

std::string toolNotice(std::string_view name, Colour colour) {
  const bool dim = colour == Colour::On;
  std::string notice = dim ? "\033[2m[" : "[";
  notice += name;
  notice += dim ? "]\033[0m\n" : "]\n";
  return notice;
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

void writeChatResult(const ChatExchange& x, std::string_view reply, BlockWriter& out) {
  json::Writer w(json::Layout::Indented, out);
  w.beginObject();
  writeChatResultMembers(w, x, reply);
  w.endObject();
}

std::string encodeChatResult(const ChatExchange& x, std::string_view reply) {
  std::string result;
  BlockWriter out([&](std::string_view block) { result.append(block); });
  writeChatResult(x, reply, out);
  out.flush();
  return result;
}

void writeChatResultMembers(json::Writer& w, const ChatExchange& x, std::string_view reply) {
  w.key("error");
  w.string(x.error);
  w.key("reply");
  w.string(reply);
  w.key("thread_id");
  w.integer(x.memory.threadId);
  w.key("tool_results");
  if (x.toolResults) {
    w.beginArray();
    for (const std::optional<std::string>& r : *x.toolResults) {
      if (r) {
        w.raw(*r);
      } else {
        w.null();
      }
    }
    w.endArray();
  } else {
    w.null();
  }
  w.key("tools");
  if (x.tools) {
    w.beginArray();
    for (const std::string& t : *x.tools) w.string(t);
    w.endArray();
  } else {
    w.null();
  }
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

// The record step and the closing output, once the stream has ended.
void finishExchange(ChatExchange& x, std::string_view message, ChatView view) {
  const std::string_view reply = text::trim(x.reply);
  recordExchange(x.memory, message, reply);
  if (view == ChatView::Json) {
    ShownOut shown;
    BlockWriter out([&](std::string_view block) { shown.write(block); });
    writeChatResult(x, reply, out);
    out.append("\n");
    out.flush();
    shown.finish();
  } else if (view == ChatView::Events) {
    writeOutShown(resultLine(x, reply));
  } else if (!reply.empty()) {
    writeOut("\n");  // ends the line the deltas were printed on
  }
}

// True when standard input and standard output are both terminals: a
// person is there to hold a conversation with.
bool onTerminal() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

// The session is over for every later exchange too.
bool endsSession(const Streamed& res) { return res.status == 401; }

}  // namespace

ExchangeResult runExchange(std::string_view message, ChatExchange& x, ChatView view,
                           const StopCheck& stop) {
  const Output output = view == ChatView::Text ? Output::Text : Output::Json;
  LineSplitter lines(kLineBuffer, kLineLimit, [&](std::string_view line) {
    if (view == ChatView::Events) {
      handleEventLine(line, x);
    } else {
      handleStreamLine(line, x, output);
    }
  });
  bool tooLong = false;
  Call call = chatCall(message, x.memory);
  call.shouldStop = stop;
  const Streamed res = streamWaiting(std::move(call), [&](std::string_view piece) {
    if (stop && stop()) return false;
    if (!lines.feed(piece)) {
      tooLong = true;
      return false;
    }
    return !x.overLimit;  // past the bound the exchange ends like a stream cut off
  });
  if (res.error) return {endsSession(res) ? Ended::Expired : Ended::NoReply, res.error};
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

  finishExchange(x, message, view);
  return {Ended::Recorded, fail(std::move(x.error))};
}

Error cmdChat(const Invocation& in) {
  ChatWords w = parseChatWords(in);
  if (Error e = readPipedMessage(w)) return e;
  const ChatView view = chatView(w.feed, in.output);
  if (w.message.empty() && view == ChatView::Text && onTerminal()) {
    return runConversation(w.startAs);
  }
  if (w.message.empty()) return fail(std::string(kUsage));

  ChatExchange x;
  x.memory = loadConvo(w.startAs);
  return runExchange(w.message, x, view).error;
}
