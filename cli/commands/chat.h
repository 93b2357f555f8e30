#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "output.h"
#include "state/convo.h"

// `chat`, `ask` and `ride`: sends one message to the assistant, streams its
// reply, and keeps the thread in the conversation memory. In JSON mode it
// prints one result object instead of streaming.
Error cmdChat(const std::vector<std::string>& words, Output output);

// The message and how the chat starts, from the command's words: every
// exact "--new" marks a fresh start and is dropped; the rest are joined
// with single spaces and trimmed.
struct chatWords {
  std::string Message;
  Start StartAs = Start::Continue;
};
chatWords parseChatWords(const std::vector<std::string>& words);

// One event of the stream, decoded from the JSON after "data: ".
struct chatEvent {
  std::string Type;
  std::string Delta;
  std::string Tool;
  std::optional<std::string> ToolResult;  // raw JSON as received; none when absent
  std::string Message;
  std::int64_t ThreadID = 0;
};

// Decodes one event object; false when `json` is not exactly one JSON
// value or some member has the wrong type.
bool decodeEvent(std::string_view json, chatEvent& out);

// What one exchange gathers from the stream.
struct chatExchange {
  std::string Reply;                                                   // the deltas, joined
  std::optional<std::vector<std::string>> Tools;                       // none until a tool event
  std::optional<std::vector<std::optional<std::string>>> ToolResults;  // raw JSON; none: null
  std::string Error;  // the last error event's message
  convo Memory;       // its thread id follows "done"
};

// Acts on one line of the stream: lines that are not a decodable "data: "
// event are skipped. Outside JSON mode, deltas go to standard output and
// tool notices to standard error, each in one write as it is decoded.
void handleStreamLine(std::string_view line, chatExchange& x, Output output);

// The dim notice of a tool run: ESC "[2m[" name "]" ESC "[0m" and a line feed.
std::string toolNotice(std::string_view name);

// The compact request body: history, message, no_music and thread_id.
std::string encodeChatBody(std::string_view message, const convo& memory);

// The JSON-mode result: error, reply (trimmed by the caller), thread_id,
// tool_results and tools, indented.
std::string encodeChatResult(const chatExchange& x, std::string_view reply);
