#include "commands/chat.h"

#include <chrono>
#include <utility>

#include "api/line_splitter.h"
#include "api/request.h"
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

void applyEvent(ChatEvent& e, ChatExchange& x, Output output) {
  if (e.type == "text") {
    if (output == Output::Text && !e.delta.empty()) writeOut(e.delta);
    x.reply += e.delta;
  } else if (e.type == "tool") {
    if (output == Output::Text) writeErr(toolNotice(e.tool));
    if (!x.tools) x.tools.emplace();
    x.tools->push_back(std::move(e.tool));
  } else if (e.type == "tool_result") {
    if (!x.toolResults) x.toolResults.emplace();
    x.toolResults->push_back(std::move(e.toolResult));
  } else if (e.type == "error") {
    x.error = std::move(e.message);
  } else if (e.type == "done") {
    if (e.threadId != 0) x.memory.threadId = e.threadId;
  }
}

}  // namespace

ChatWords parseChatWords(const std::vector<std::string>& words) {
  ChatWords w;
  std::string joined;
  bool first = true;
  for (const std::string& word : words) {
    if (word == "--new") {
      w.startAs = Start::Fresh;
      continue;
    }
    if (!first) joined += ' ';
    joined += word;
    first = false;
  }
  w.message = text::trim(joined);
  return w;
}

bool decodeEvent(std::string_view json, ChatEvent& out) {
  ChatEvent e;
  const json::Decoded d = json::decode(json, [&](json::Field& root) {
    return json::decodeObject(root,
                              {"type", "delta", "tool", "tool_result", "message", "thread_id"},
                              [&](std::size_t i, json::Field& f) {
                                switch (i) {
                                  case 0:
                                    return json::decodeString(f, e.type);
                                  case 1:
                                    return json::decodeString(f, e.delta);
                                  case 2:
                                    return json::decodeString(f, e.tool);
                                  case 3:
                                    return json::decodeRaw(f, e.toolResult.emplace());
                                  case 4:
                                    return json::decodeString(f, e.message);
                                  default:
                                    return json::decodeInt64(f, e.threadId);
                                }
                              });
  });
  if (d != json::Decoded::Ok) return false;
  out = std::move(e);
  return true;
}

void handleStreamLine(std::string_view line, ChatExchange& x, Output output) {
  if (!line.starts_with(kDataPrefix)) return;
  ChatEvent e;
  if (!decodeEvent(line.substr(kDataPrefix.size()), e)) return;
  applyEvent(e, x, output);
}

std::string toolNotice(std::string_view name) {
  std::string notice = "\033[2m[";
  notice += name;
  notice += "]\033[0m\n";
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

std::string encodeChatResult(const ChatExchange& x, std::string_view reply) {
  json::Writer w(json::Layout::Indented);
  w.beginObject();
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

// The record step and the closing output, once the stream has ended.
void finishExchange(ChatExchange& x, std::string_view message, Output output) {
  const std::string_view reply = text::trim(x.reply);
  recordExchange(x.memory, message, reply);
  if (output == Output::Json) {
    writeOut(encodeChatResult(x, reply) + "\n");
  } else if (!reply.empty()) {
    writeOut("\n");  // ends the line the deltas were printed on
  }
}

}  // namespace

Error cmdChat(const Invocation& in) {
  const Output output = in.output;
  const ChatWords w = parseChatWords(in.words);
  if (w.message.empty()) return fail(std::string(kUsage));

  ChatExchange x;
  x.memory = loadConvo(w.startAs);
  LineSplitter lines(kLineBuffer, kLineLimit,
                     [&](std::string_view line) { handleStreamLine(line, x, output); });
  bool tooLong = false;
  const Streamed res = stream(chatCall(w.message, x.memory), [&](std::string_view piece) {
    if (lines.feed(piece)) return true;
    tooLong = true;
    return false;
  });
  if (res.error) return res.error;

  // A stream that breaks off still counts as far as it came: the partial
  // reply is shown and remembered, but the command does not claim success.
  std::string cutCause;
  if (tooLong) {
    cutCause = "a line exceeds the 8 MiB limit";
  } else {
    lines.finish();
    if (res.end == http::BodyEnd::Broken) cutCause = res.cause;
  }
  if (!cutCause.empty() && x.error.empty()) x.error = "chat: stream cut off: " + cutCause;

  finishExchange(x, w.message, output);
  return fail(std::move(x.error));
}
