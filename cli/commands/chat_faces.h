#pragma once

#include <string>
#include <string_view>

#include "chat/exchange.h"
#include "term/io.h"
#include "term/word_wrap.h"

// The command line's ways of showing a chat exchange, each an observer of
// the chat engine: the streamed reply with tool notices, one JSON result,
// or the event feed.

// How an exchange shows itself: deltas and tool notices as they come, one
// JSON result at the end, or event lines and a result line.
enum class ChatView { Text, Json, Events };

// The notice of a tool run: "[" name "]" and a line feed, dimmed with
// ESC "[2m" ... ESC "[0m" around the brackets when `colour` is On.
std::string toolNotice(std::string_view name, Colour colour);

// Deltas on standard output and tool notices on standard error, each in one
// write as it is decoded, and a line end after a reply with text. On a
// terminal the reply is broken at word boundaries to the window's width (a
// word held until it ends); pipes and files get the exact bytes.
class StreamedTextFace : public ChatObserver {
 public:
  StreamedTextFace();
  void onText(std::string_view delta) override;
  void onTool(std::string_view name) override;
  void onStreamEnd() override;
  void onFinished(const ChatExchange& x, std::string_view reply) override;

 private:
  void followBrokenLine();

  ServiceText out_;
  ServiceText err_;
  Colour colour_;
  WordWrap wrap_;
};

// Nothing while streaming; the JSON-mode result and a line end on standard
// output at the end, written as it is produced.
class JsonResultFace : public ChatObserver {
 public:
  void onFinished(const ChatExchange& x, std::string_view reply) override;
};

// Each event as a line of JSON on standard output, in one write as it is
// decoded, and the closing result line; nothing on standard error.
class EventLinesFace : public ChatObserver {
 public:
  void onEvent(std::string_view json) override;
  void onFinished(const ChatExchange& x, std::string_view reply) override;
  // The closing line of an exchange that ended with `error` and no reply.
  void onFailed(const ChatExchange& x, std::string_view error);
};

// One exchange shown on the command line as `view` says, with the waiting
// indicator until the reply starts and, in the text view, while it pauses
// after a tool notice until its text goes on; see runExchange. The event
// feed always ends with its result line, failures without a reply included.
ExchangeResult runShownExchange(std::string_view message, ChatExchange& x, ChatView view,
                                const StopCheck& stop = {});
