#pragma once

#include <string>
#include <string_view>

#include "commands/chat.h"

// The event feed of `chat --events`: one compact JSON line per event, as the
// event is decoded, and a closing result line, for scripts and agents that
// follow an exchange while it runs.

// The line for one event: `eventJson` (one JSON object) compact, its tokens
// kept, strings escaped as every JSON this program writes, and a line feed.
std::string eventLine(std::string_view eventJson);

// The closing line: {"type":"result"} with the members of the JSON-mode
// result after it, compact, and a line feed.
std::string resultLine(const ChatExchange& x, std::string_view reply);

// Acts on one line of the stream: a decodable "data: " event is collected
// into `x` and written to standard output as its event line, in one write,
// unless it falls past the exchange's bound (see applyEvent); every other
// line is skipped. Nothing goes to standard error.
void handleEventLine(std::string_view line, ChatExchange& x);
