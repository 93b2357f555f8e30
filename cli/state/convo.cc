#include "state/convo.h"

#include <algorithm>

#include "core/block_writer.h"
#include "core/files.h"
#include "core/json_decode.h"
#include "state/config.h"
#include "state/state_lock.h"

namespace {

constexpr std::string_view kFile = "conversation.json";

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

namespace {

void writeConvo(json::Writer& w, const Convo& c) {
  w.beginObject();
  w.key("thread_id");
  w.integer(c.threadId);
  w.key("history");
  writeHistory(w, c.history);
  w.key("at");
  w.string(formatRFC3339(c.at));
  w.endObject();
}

// Bytes that `write` produces, counted as they pass; none are kept.
template <typename Write>
std::size_t countBytes(Write&& write) {
  std::size_t n = 0;
  BlockWriter out([&](std::string_view block) { n += block.size(); });
  write(out);
  out.flush();
  return n;
}

std::size_t encodedSize(const Convo& c) {
  return countBytes([&](BlockWriter& out) {
    json::Writer w(json::Layout::Indented, out);
    writeConvo(w, c);
  });
}

std::size_t quotedSize(std::string_view s) {
  return countBytes([&](BlockWriter& out) { json::appendQuoted(out, s); });
}

// What the oldest of two or more messages adds to the file: its strings as
// written, and the layout around them, measured on empty ones.
std::size_t messageCost(const ChatMessage& m) {
  static const std::size_t layout = [] {
    Convo one, two;
    one.history = std::vector<ChatMessage>(1);
    two.history = std::vector<ChatMessage>(2);
    return encodedSize(two) - encodedSize(one) - 2 * quotedSize("");
  }();
  return layout + quotedSize(m.role) + quotedSize(m.content);
}

}  // namespace

std::string encodeConvo(const Convo& c) {
  json::Writer w(json::Layout::Indented);
  writeConvo(w, c);
  return w.take();
}

void fitConvo(Convo& c, std::size_t limit) {
  if (!c.history) return;
  std::vector<ChatMessage>& h = *c.history;
  // Sizing by the message spares encoding the whole record again for each
  // one dropped; the last one dropped frees a little more than its cost.
  std::size_t size = encodedSize(c);
  std::size_t drop = 0;
  while (size > limit && drop < h.size()) size -= std::min(size, messageCost(h[drop++]));
  h.erase(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(drop));
}

bool isFresh(const Convo& c, const WallTime& now) {
  return !isZero(c.at) && withinSeconds(c.at, now, kConvoLifetimeSeconds);
}

namespace {

// The file's record when it can be read and is within the lifetime.
std::optional<Convo> readFreshConvo() {
  std::string text;
  if (!readFile(statePath(kFile), text, kConvoFileLimit)) return std::nullopt;
  Convo c = decodeConvo(text);
  if (!isFresh(c, localNow())) return std::nullopt;
  return c;
}

}  // namespace

Convo loadConvo(Start start) {
  Convo c;
  if (start == Start::Fresh) {
    c.start = Start::Fresh;
    return c;
  }
  return readFreshConvo().value_or(c);
}

Convo recordBase(const Convo& turn, std::optional<Convo> found) {
  if (turn.start == Start::Fresh) return turn;
  if (!found) {
    Convo thread;
    thread.threadId = turn.threadId;
    return thread;
  }
  if (found->threadId != turn.threadId) return turn;
  return std::move(*found);
}

void appendExchange(Convo& c, std::string_view message, std::string_view reply) {
  if (!c.history) c.history.emplace();
  std::vector<ChatMessage>& h = *c.history;
  h.push_back({"user", std::string(message)});
  h.push_back({"assistant", std::string(reply)});
  if (h.size() > kHistoryCap)
    h.erase(h.begin(), h.end() - static_cast<std::ptrdiff_t>(kHistoryCap));
}

Recorded recordExchange(Convo& c, std::string_view message, std::string_view reply) {
  // Other chats may have recorded turns since this one read the file: it
  // is read again, and written, under the lock that keeps them apart.
  StateLock lock = lockState(Folder::Create);
  if (!lock.busy) c = recordBase(c, readFreshConvo());
  appendExchange(c, message, reply);
  c.at = localNow();
  fitConvo(c, kConvoFileLimit);
  if (lock.busy) return {fail("conversation not saved: " + lock.busy.text), {}};
  (void)saveJSON(kFile, encodeConvo(c));
  return {{}, std::move(lock.unlocked)};
}
