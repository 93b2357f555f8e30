#include "commands/chat_events.h"

#include "core/json_write.h"
#include "output.h"

namespace {

constexpr std::string_view kDataPrefix = "data: ";

}  // namespace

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

void handleEventLine(std::string_view line, ChatExchange& x) {
  if (!line.starts_with(kDataPrefix)) return;
  const std::string_view json = line.substr(kDataPrefix.size());
  ChatEvent e;
  if (!decodeEvent(json, e)) return;
  // Null decodes as an empty event, yet every line of the feed is an object.
  const std::size_t start = json.find_first_not_of(" \t\n\r");
  if (json[start] != '{') return;
  // JSON mode shows nothing while streaming; an event past the exchange's
  // bound is no part of it.
  if (applyEvent(e, x, Output::Json)) writeOut(eventLine(json));
}
