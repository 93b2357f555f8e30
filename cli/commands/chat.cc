#include "commands/chat.h"

#include "commands/chat_input.h"
#include "commands/chat_session.h"
#include "core/text.h"
#include "term/io.h"

namespace {

constexpr std::string_view kUsage = "usage: vumo chat \"book a bike ride from home to office\"";

// True when standard input and standard output are both terminals: a
// person is there to hold a conversation with.
bool onTerminal() { return inputIsTerminal() && isTerminal(Stream::Out); }

}  // namespace

ChatWords parseChatWords(const std::vector<std::string>& words) {
  ChatWords w;
  std::string joined;
  bool first = true;
  for (const std::string& word : words) {
    if (word == "--new") {
      w.startAs = Start::Fresh;
      continue;
    }
    if (word == "--events") {
      w.feed = Feed::Events;
      continue;
    }
    if (!first) joined += ' ';
    joined += word;
    first = false;
  }
  w.message = text::trim(joined);
  return w;
}

ChatView chatView(Feed feed, Output output) {
  if (feed == Feed::Events) return ChatView::Events;
  return output == Output::Json ? ChatView::Json : ChatView::Text;
}

Error cmdChat(const Invocation& in) {
  ChatWords w = parseChatWords(in.words);
  if (Error e = readPipedMessage(w.message)) return e;
  const ChatView view = chatView(w.feed, in.output);
  if (w.message.empty() && view == ChatView::Text && onTerminal()) {
    return runConversation(w.startAs);
  }
  if (w.message.empty()) return fail(std::string(kUsage));

  ChatExchange x;
  x.memory = loadConvo(w.startAs);
  return runShownExchange(w.message, x, view).error;
}
