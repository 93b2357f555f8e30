#include "commands/chat_session.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "api/request.h"
#include "commands/chat_faces.h"
#include "commands/chat_input.h"
#include "core/text.h"
#include "term/io.h"
#include "term/line_editor.h"
#include "term/session_signals.h"
#include "term/word_wrap.h"

namespace {

constexpr std::string_view kPrompt = "> ";

// What to do with one line typed at the prompt.
enum class LineKind { Empty, End, TooLong, Message };

LineKind kindOf(std::string_view message) {
  if (message.empty()) return LineKind::Empty;
  if (message == "exit" || message == "quit") return LineKind::End;
  if (message.size() > kPipedMessageLimit) return LineKind::TooLong;
  return LineKind::Message;
}

// "N minutes ago" for the time from `then` to `now`, in whole minutes; a
// time ahead of the clock counts as just now.
std::string agoText(const WallTime& then, const WallTime& now) {
  const std::int64_t minutes = std::max<std::int64_t>(0, now.seconds - then.seconds) / 60;
  if (minutes == 0) return "less than a minute ago";
  if (minutes == 1) return "1 minute ago";
  return std::to_string(minutes) + " minutes ago";
}

// Writes `line` to standard error, broken at word boundaries on a
// terminal as replies are.
void writeErrLine(std::string_view line) { writeErr(wrapped(line, terminalWidth(Stream::Err))); }

}  // namespace

std::string openingLine(const Convo& memory, const WallTime& now) {
  const bool continues = memory.threadId != 0 || (memory.history && !memory.history->empty());
  std::string line = continues ? "Continuing the conversation from " + agoText(memory.at, now) +
                                     " (`vumo chat --new` starts afresh)."
                               : "New conversation.";
  return line + " Ctrl-D leaves.\n";
}

Error runConversation(Start startAs) {
  if (Error e = checkSignedIn()) return e;
  InterruptWatch interrupts;
  // Before the opening line: from here on, a key typed early waits for the
  // prompt instead of being echoed.
  LineEditor editor(kPrompt);
  writeErrLine(openingLine(loadConvo(startAs), localNow()));

  for (;;) {
    const std::optional<std::string> line = editor.read();
    if (!line) {
      writeOut("\n");  // the shell's prompt starts on a line of its own
      return {};
    }
    const std::string_view message = text::trim(*line);
    switch (kindOf(message)) {
      case LineKind::Empty:
        continue;
      case LineKind::End:
        return {};
      case LineKind::TooLong:
        writeErrLine("vumo: chat: the message exceeds the 1 MiB limit\n");
        continue;
      case LineKind::Message:
        break;
    }
    editor.remember(*line);

    // Every exchange is a one-shot chat's: the sign-in may have gone
    // meanwhile, and the thread comes from the conversation file, which
    // forgets it after 30 minutes and is shared with chats elsewhere.
    // A Ctrl-C since Enter (the editor takes every one before it) stops
    // this exchange: reading the state files takes time it may come in.
    if (Error e = checkSignedIn()) return e;
    ChatExchange x;
    x.memory = loadConvo(startAs);
    bool marked = false;
    const auto stop = [&] {
      if (!interruptRaised()) return false;
      // Where the reply stopped, as a terminal that echoes keys shows it;
      // the waiting indicator goes first.
      if (!marked) {
        clearStatus();
        writeOut("^C");
        marked = true;
      }
      return true;
    };
    ExchangeResult r = runShownExchange(message, x, ChatView::Text, stop);
    if (r.ended == Ended::Expired) return r.error;
    // A reply with text has ended the line the mark is on already.
    if (marked && (r.ended != Ended::Recorded || text::trim(x.reply).empty())) writeOut("\n");
    // A fresh start holds until an exchange has recorded the new thread.
    if (r.ended == Ended::Recorded) startAs = Start::Continue;
    // As main reports a failure: the service's words are shown, not obeyed.
    if (r.error) writeErrLine(shown(serviceTextOn(Stream::Err), "vumo: " + r.error.text + "\n"));
  }
}
