#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One event of the chat stream, decoded from the JSON after "data: ".
struct ChatEvent {
  std::string type;
  std::string delta;
  std::string tool;
  std::optional<std::string> toolResult;  // raw JSON as received; none when absent
  std::string message;
  std::int64_t threadId = 0;
  // Some "type" member, of several too, says "result": the type of the event
  // feed's closing line, which only the program writes.
  bool claimsResult = false;
};

// Decodes one event object; false when `json` is not exactly one JSON
// value or some member has the wrong type.
bool decodeEvent(std::string_view json, ChatEvent& out);
