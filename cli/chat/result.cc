/*
 * Produces the JSON a script reads after an exchange: writeChatResultMembers writes the shared
 * members, which writeChatResult wraps in an indented object streamed to a BlockWriter, and
 * resultLine wraps, after a "type":"result" member, in one compact line.
 */
#include "chat/result.h"

#include <optional>
#include <vector>

void writeChatResult(const ChatExchange& x, std::string_view reply, BlockWriter& out) {
  json::Writer w(json::Layout::Indented, out);
  w.beginObject();
  writeChatResultMembers(w, x, reply);
  w.endObject();
}

std::string encodeChatResult(const ChatExchange& x, std::string_view reply) {
  return collect([&](BlockWriter& out) { writeChatResult(x, reply, out); });
}

// Members go out in sorted key order; an absent list becomes null rather than an empty array.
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
        // The stored raw JSON passes through the writer, so it takes the writer's layout.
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

std::string eventLine(std::string_view eventJson) {
  json::Writer w(json::Layout::Compact);
  w.raw(eventJson);
  std::string line = w.take();
  line += '\n';
  return line;
}

std::string resultLine(const ChatExchange& x, std::string_view reply) {
  json::Writer w(json::Layout::Compact);
  w.beginObject();
  w.key("type");
  w.string("result");
  writeChatResultMembers(w, x, reply);
  w.endObject();
  std::string line = w.take();
  line += '\n';
  return line;
}

std::string failedResultLine(const ChatExchange& x, std::string_view error) {
  // A fresh exchange carries only the thread id and error, so both lists print null.
  ChatExchange failed;
  failed.memory.threadId = x.memory.threadId;
  failed.error = error;
  return resultLine(failed, "");
}
