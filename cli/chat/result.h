#pragma once

#include <string>
#include <string_view>

#include "chat/exchange.h"
#include "core/block_writer.h"
#include "core/json_write.h"

// The JSON forms of a chat exchange that scripts and agents read: the
// one result object of JSON mode, and the lines of the event feed.

// The JSON-mode result: error, reply (trimmed by the caller), thread_id,
// tool_results and tools, indented; written to `out` as it is produced, so
// that tool results that grow when re-indented are never held whole.
void writeChatResult(const ChatExchange& x, std::string_view reply, BlockWriter& out);

// The same, returned as one string: for small results.
std::string encodeChatResult(const ChatExchange& x, std::string_view reply);

// Writes the members of the JSON-mode result into the open object of `w`.
void writeChatResultMembers(json::Writer& w, const ChatExchange& x, std::string_view reply);

// The event feed's line for one event: `eventJson` (one JSON object)
// compact, its tokens kept, strings escaped as every JSON this program
// writes, and a line feed.
std::string eventLine(std::string_view eventJson);

// The event feed's closing line: {"type":"result"} with the members of the
// JSON-mode result after it, compact, and a line feed.
std::string resultLine(const ChatExchange& x, std::string_view reply);

// The closing line of an exchange that ended without a reply (not signed
// in, a transport failure, a failed status): `error` as its error, the
// thread id of `x`, an empty reply and no tools.
std::string failedResultLine(const ChatExchange& x, std::string_view error);
