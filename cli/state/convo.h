#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_write.h"
#include "state/wall_time.h"

// One message of a conversation's history.
struct ChatMessage {
  std::string role;  // "user" or "assistant"
  std::string content;
};

// The conversation memory kept between chats in conversation.json.
struct Convo {
  std::int64_t threadId = 0;                        // the service's thread; 0: none yet
  std::optional<std::vector<ChatMessage>> history;  // oldest first; none: written as null
  WallTime at;                                      // when the last exchange was recorded
};

// Whether a chat continues the remembered thread or starts afresh (--new).
enum class Start { Continue, Fresh };

// The largest conversation.json the program reads back, and so writes.
inline constexpr std::size_t kConvoFileLimit = 16 << 20;

// How long a recorded exchange keeps the thread alive.
inline constexpr std::int64_t kConvoLifetimeSeconds = 30 * 60;
// The most messages the record step keeps.
inline constexpr std::size_t kHistoryCap = 20;

// The memory a chat starts from: empty for Start::Fresh, or when the file
// is missing, unreadable or older than the lifetime; else the file's record.
Convo loadConvo(Start start);

// The record in `text`, with whatever decoded; the rest left empty.
Convo decodeConvo(std::string_view text);

// `c` as the indented JSON of conversation.json.
std::string encodeConvo(const Convo& c);

// Writes `history` as an array of {role, content} objects, or null.
void writeHistory(json::Writer& w, const std::optional<std::vector<ChatMessage>>& history);

// True when `c` was recorded no more than the lifetime before `now`.
bool isFresh(const Convo& c, const WallTime& now);

// Appends the user's `message` and the assistant's `reply`, keeping the
// last kHistoryCap messages.
void appendExchange(Convo& c, std::string_view message, std::string_view reply);

// Drops the oldest messages of `c`, the fewest that make encodeConvo(c) at
// most `limit` bytes; the thread id and the time always stay.
void fitConvo(Convo& c, std::size_t limit);

// The record step: appends the exchange, stamps the time, fits the record
// to kConvoFileLimit and saves the file. A failed save is dropped: the
// chat's outcome does not depend on it.
void recordExchange(Convo& c, std::string_view message, std::string_view reply);
