#include "commands/chat.h"

#include <optional>

#include "args.h"
#include "commands/chat_input.h"
#include "commands/chat_session.h"
#include "core/text.h"
#include "term/held_keys.h"
#include "term/io.h"

namespace {

constexpr std::string_view kUsage = "usage: vumo chat \"book a bike ride from home to office\"";

// True when standard input and standard output are both terminals: a
// person is there to hold a conversation with.
bool onTerminal() { return inputIsTerminal() && isTerminal(Stream::Out); }

// A reader of the event feed takes its last line for the outcome: a run
// that fails before its exchange, once the command line is read, ends the
// feed with the result line too, with the thread it would have gone on.
Error failedBeforeExchange(ChatView view, Start startAs, Error e) {
  if (view != ChatView::Events) return e;
  ChatExchange x;
  x.memory = loadConvo(startAs);
  EventLinesFace().onFailed(x, e.text);
  return e;
}

}  // namespace

ChatWords parseChatWords(const Invocation& in) {
  ChatWords w;
  if (in.flags.has("--new")) w.startAs = Start::Fresh;
  if (in.flags.has("--events")) w.feed = Feed::Events;
  w.message = text::trim(joinWords(in.words));
  return w;
}

ChatView chatView(Feed feed, Output output) {
  if (feed == Feed::Events) return ChatView::Events;
  return output == Output::Json ? ChatView::Json : ChatView::Text;
}

Error cmdChat(const Invocation& in) {
  ChatWords w = parseChatWords(in);
  const ChatView view = chatView(w.feed, in.output);
  // Only a command line without words reads on: a message typed as words
  // that trims to nothing is a slip, not a request to read standard input.
  if (in.words.empty()) {
    if (view == ChatView::Text && onTerminal()) return runConversation(w.startAs);
    if (Error e = readPipedText(w.message, "chat", "message")) {
      return failedBeforeExchange(view, w.startAs, e);
    }
  }
  if (w.message.empty()) return fail(std::string(kUsage));

  ChatExchange x;
  x.memory = loadConvo(w.startAs);
  // Keys typed while the reply shows would land inside it: they wait,
  // unseen, for the shell that reads the terminal next.
  std::optional<HeldKeys> held;
  if (inputIsTerminal()) held.emplace();
  return runShownExchange(w.message, x, view).error;
}
