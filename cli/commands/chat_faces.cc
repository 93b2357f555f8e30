#include "commands/chat_faces.h"

#include "chat/result.h"
#include "core/block_writer.h"
#include "term/waiting.h"

namespace {

// Writes text from the service to standard output as `form` shows it;
// without a copy when it goes out unchanged.
void writeOutAs(ServiceText form, std::string_view s) {
  if (form == ServiceText::Exact) {
    writeOut(s);
  } else {
    writeOut(text::forTerminal(s));
  }
}

// Whether the waiting indicator comes back while a reply pauses after a
// tool notice: where the reply streams, a tool can take long enough to
// look like a hang; elsewhere nothing shows until the end anyway.
enum class AfterTool { Wait, Quiet };

// The waiting indicator as an observer: gone once the reply starts and at
// the end of the stream; with AfterTool::Wait back after a tool notice
// until the reply's text goes on.
class WaitingFace : public ChatObserver {
 public:
  explicit WaitingFace(AfterTool afterTool) : afterTool_(afterTool) {}
  bool drawing() const { return indicator_.drawing(); }
  void tick() { indicator_.tick(); }
  void onReceived() override {
    if (!pausedAtTool_) indicator_.erase();
  }
  void onText(std::string_view delta) override {
    if (delta.empty()) return;
    pausedAtTool_ = false;
    indicator_.erase();
  }
  void onTool(std::string_view) override {
    if (afterTool_ == AfterTool::Quiet) return;
    indicator_.erase();  // the notice goes on the line it holds
    indicator_.resume();
    pausedAtTool_ = true;
  }
  void onStreamEnd() override { indicator_.erase(); }

 private:
  AfterTool afterTool_;
  bool pausedAtTool_ = false;
  WaitingIndicator indicator_;
};

}  // namespace

std::string toolNotice(std::string_view name, Colour colour) {
  const bool dim = colour == Colour::On;
  std::string notice = dim ? "\033[2m[" : "[";
  notice += name;
  notice += dim ? "]\033[0m\n" : "]\n";
  return notice;
}

StreamedTextFace::StreamedTextFace()
    : out_(serviceTextOn(Stream::Out)),
      err_(serviceTextOn(Stream::Err)),
      colour_(colour(Stream::Err)),
      wrap_(terminalWidth(Stream::Out)) {}

void StreamedTextFace::onText(std::string_view delta) {
  if (delta.empty()) return;
  if (out_ == ServiceText::Exact) {
    writeOut(delta);
  } else {
    followBrokenLine();
    writeOut(wrap_.feed(text::forTerminal(delta)));
  }
}

// The trace of VUMO_DEBUG may have ended the line the reply was on.
void StreamedTextFace::followBrokenLine() {
  if (lineEndedByLines(Stream::Out)) wrap_.lineEnded();
}

void StreamedTextFace::onTool(std::string_view name) {
  followBrokenLine();
  writeOut(wrap_.flush());  // the word held so far shows before the notice
  writeErr(toolNotice(shown(err_, name), colour_));
  // On a terminal the notice ended the line, in the window the reply
  // shares with it as a rule.
  if (isTerminal(Stream::Err)) wrap_.lineEnded();
}

void StreamedTextFace::onStreamEnd() {
  followBrokenLine();
  writeOut(wrap_.finish());
}

void StreamedTextFace::onFinished(const ChatExchange&, std::string_view reply) {
  if (!reply.empty()) endLine(Stream::Out);  // the line the deltas were printed on
}

void JsonResultFace::onFinished(const ChatExchange& x, std::string_view reply) {
  writeOutBlocks([&](BlockWriter& out) {
    writeShown(serviceTextOn(Stream::Out), out,
               [&](BlockWriter& result) { writeChatResult(x, reply, result); });
    out.append("\n");
  });
}

void EventLinesFace::onEvent(std::string_view json) { writeOut(eventLine(json)); }

void EventLinesFace::onFinished(const ChatExchange& x, std::string_view reply) {
  writeOutAs(serviceTextOn(Stream::Out), resultLine(x, reply));
}

void EventLinesFace::onFailed(const ChatExchange& x, std::string_view error) {
  writeOutAs(serviceTextOn(Stream::Out), failedResultLine(x, error));
}

namespace {

// The face for `view`, held by the caller.
ChatObserver& faceFor(ChatView view, StreamedTextFace& text, JsonResultFace& json,
                      EventLinesFace& events) {
  if (view == ChatView::Events) return events;
  if (view == ChatView::Json) return json;
  return text;
}

}  // namespace

ExchangeResult runShownExchange(std::string_view message, ChatExchange& x, ChatView view,
                                const StopCheck& stop) {
  StreamedTextFace text;
  JsonResultFace json;
  EventLinesFace events;
  WaitingFace waiting(view == ChatView::Text ? AfterTool::Wait : AfterTool::Quiet);
  ChatObservers observers({&waiting, &faceFor(view, text, json, events)});
  ExchangeHooks hooks;
  hooks.stop = stop;
  if (waiting.drawing()) hooks.tick = [&] { waiting.tick(); };
  ExchangeResult r = runExchange(message, x, observers, hooks);
  // A reader of the feed takes its last line for the outcome: one comes
  // also when the exchange failed before any reply.
  if (view == ChatView::Events && r.ended != Ended::Recorded && r.error)
    events.onFailed(x, r.error.text);
  return r;
}
