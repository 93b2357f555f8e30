#include "commands/chat_session.h"

#include <optional>
#include <string>

#include "commands/chat.h"
#include "commands/chat_input.h"
#include "commands/line_editor.h"
#include "commands/session_signals.h"
#include "core/text.h"
#include "output.h"
#include "state/config.h"
#include "state/wall_time.h"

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

}  // namespace

Error runConversation(Start startAs) {
  if (Error e = checkSignedIn(loadConfig())) return e;
  Convo memory = loadConvo(startAs);
  InterruptWatch interrupts;
  LineEditor editor(kPrompt);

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
        writeErr("vumo: chat: the message exceeds the 1 MiB limit\n");
        continue;
      case LineKind::Message:
        break;
    }
    editor.remember(*line);

    // Every exchange checks what a one-shot chat checks: the sign-in may
    // have gone meanwhile, and a thread idle for 30 minutes is over.
    if (Error e = checkSignedIn(loadConfig())) return e;
    ChatExchange x;
    if (isFresh(memory, localNow())) x.memory = memory;
    takeInterrupt();
    ExchangeResult r = runExchange(message, x, ChatView::Text, interruptRaised);
    if (r.ended == Ended::Expired) return r.error;
    if (r.ended == Ended::Recorded) memory = x.memory;
    // As main reports a failure: the service's words are shown, not obeyed.
    if (r.error) writeErr(shownOn(Stream::Err, "vumo: " + r.error.text + "\n"));
  }
}
