#include "state/convo.h"

#include "core/files.h"
#include "core/json_decode.h"
#include "state/config.h"

namespace {

constexpr std::string_view kFile = "conversation.json";
// Twenty messages of any sensible length fit many times over; a larger
// file is not one this program wrote.
constexpr std::size_t kFileLimit = 16 << 20;

constexpr json::Field<ChatMessage> kMessageFields[] = {
    {"role", &ChatMessage::role},
    {"content", &ChatMessage::content},
};

// A list replaces the history even when some element had a wrong type, as
// long as the value was an array at all; null leaves it as it was.
bool decodeHistory(json::Reader& r, Convo& c) {
  if (r.isNull()) return true;
  std::vector<ChatMessage> list;
  const bool ok = r.array(
      [&](json::Reader& element) { return element.record(list.emplace_back(), kMessageFields); });
  if (ok || !list.empty()) c.history = std::move(list);
  return ok;
}

bool decodeAt(json::Reader& r, Convo& c) {
  std::string text;
  if (r.isNull()) return true;
  return r.read(text) && parseRFC3339(text, c.at);
}

constexpr json::Field<Convo> kConvoFields[] = {
    {"thread_id", &Convo::threadId},
    {"history", decodeHistory},
    {"at", decodeAt},
};

}  // namespace

Convo decodeConvo(std::string_view text) {
  Convo c;
  json::decode(text, c, kConvoFields);
  return c;
}

void writeHistory(json::Writer& w, const std::optional<std::vector<ChatMessage>>& history) {
  if (!history) {
    w.null();
    return;
  }
  w.beginArray();
  for (const ChatMessage& m : *history) {
    w.beginObject();
    w.key("role");
    w.string(m.role);
    w.key("content");
    w.string(m.content);
    w.endObject();
  }
  w.endArray();
}

std::string encodeConvo(const Convo& c) {
  json::Writer w(json::Layout::Indented);
  w.beginObject();
  w.key("thread_id");
  w.integer(c.threadId);
  w.key("history");
  writeHistory(w, c.history);
  w.key("at");
  w.string(formatRFC3339(c.at));
  w.endObject();
  return w.take();
}

bool isFresh(const Convo& c, const WallTime& now) {
  return !isZero(c.at) && withinSeconds(c.at, now, kConvoLifetimeSeconds);
}

Convo loadConvo(Start start) {
  if (start == Start::Fresh) return {};
  std::string text;
  if (!readFile(statePath(kFile), text, kFileLimit)) return {};
  Convo c = decodeConvo(text);
  if (!isFresh(c, localNow())) return {};
  return c;
}

void appendExchange(Convo& c, std::string_view message, std::string_view reply) {
  if (!c.history) c.history.emplace();
  std::vector<ChatMessage>& h = *c.history;
  h.push_back({"user", std::string(message)});
  h.push_back({"assistant", std::string(reply)});
  if (h.size() > kHistoryCap)
    h.erase(h.begin(), h.end() - static_cast<std::ptrdiff_t>(kHistoryCap));
}

void recordExchange(Convo& c, std::string_view message, std::string_view reply) {
  appendExchange(c, message, reply);
  c.at = localNow();
  (void)saveJSON(kFile, encodeConvo(c));
}
