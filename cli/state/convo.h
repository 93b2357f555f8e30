#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_write.h"
#include "error.h"
#include "state/wall_time.h"

// One message of a conversation's history.
struct ChatMessage {
  std::string role;  // "user" or "assistant"
  std::string content;
};

// Whether a chat continues the remembered thread or starts afresh (--new).
enum class Start { Continue, Fresh };

// The conversation memory kept between chats in conversation.json.
struct Convo {
  std::int64_t threadId = 0;                        // the service's thread; 0: none yet
  std::optional<std::vector<ChatMessage>> history;  // oldest first; none: written as null
  WallTime at;                                      // when the last exchange was recorded
  Start start = Start::Continue;                    // how the chat holding it began; not kept
};

// The largest conversation.json the program reads back, and so writes.
inline constexpr std::size_t kConvoFileLimit = 16 << 20;

// How long a recorded exchange keeps the thread alive.
inline constexpr std::int64_t kConvoLifetimeSeconds = 30 * 60;
// The most messages the record step keeps.
inline constexpr std::size_t kHistoryCap = 20;

// The memory a chat starts from: empty for Start::Fresh (and marked so),
// or when the file is missing, unreadable or older than the lifetime; else
// the file's record.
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

// The memory a finished turn `turn` is added to, given `found`, the file's
// record as it is when the turn is recorded (none when missing, unreadable
// or older than the lifetime): `found` when the turn went on the thread the
// file holds, so that turns other chats recorded meanwhile stay; nothing
// but the turn's thread when nothing was found (a sign-out since has
// forgotten the conversation, or it expired); the turn's own memory when
// it started afresh or the file is on another thread.
Convo recordBase(const Convo& turn, std::optional<Convo> found);

// What the record step has to tell, beyond the file.
struct Recorded {
  // The state lock stayed with another process: nothing was saved.
  Error busy;
  // Saved without the lock: why, one line for the VUMO_DEBUG trace.
  std::string unlocked;
};

// The record step, holding the state lock: reads the file again, adds the
// exchange to recordBase's memory, stamps the time, fits the record to
// kConvoFileLimit and saves it; `c` becomes the record. A failed save is
// dropped: the chat's outcome does not depend on it.
Recorded recordExchange(Convo& c, std::string_view message, std::string_view reply);
