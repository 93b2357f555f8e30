#pragma once

#include <string>
#include <vector>

#include "commands/chat_faces.h"
#include "invocation.h"
#include "state/convo.h"

// `chat`, `ask` and `ride`: sends one message to the assistant, streams its
// reply, and keeps the thread in the conversation memory. In JSON mode it
// prints one result object instead of streaming; with --events, one line
// per event. Without a message, on a terminal, it holds a conversation.
Error cmdChat(const Invocation& in);

// What standard output receives of the stream: the reply (as text, or as
// one JSON result), or every event as a line of JSON (--events).
enum class Feed { Reply, Events };

// The message and how the chat starts, from the command's words and
// flags: --new marks a fresh start and --events the event feed; the words
// are joined with single spaces and trimmed.
struct ChatWords {
  std::string message;
  Start startAs = Start::Continue;
  Feed feed = Feed::Reply;
};
ChatWords parseChatWords(const Invocation& in);

// The view for the chosen feed and output form; --events wins over --json.
ChatView chatView(Feed feed, Output output);
