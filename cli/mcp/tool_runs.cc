#include <functional>
#include <optional>
#include <string>

#include "args.h"
#include "chat/exchange.h"
#include "chat/result.h"
#include "commands/auth.h"
#include "commands/chat_faces.h"
#include "commands/devices.h"
#include "commands/listings.h"
#include "commands/memory.h"
#include "commands/show.h"
#include "core/block_writer.h"
#include "core/json_write.h"
#include "core/text.h"
#include "mcp/json_members.h"
#include "mcp/tools.h"
#include "state/convo.h"
#include "term/terminal.h"

// The runs of the tools: the only place where the server calls the
// commands' work, and their showing functions, so that a tool answers
// exactly what its command shows on a terminal.
namespace mcp {
namespace {

// The error result of a reply that is not passed on: the command's error,
// or a reply nested too deep, checked before it is shown, since the
// re-indented text of a reply nested thousands deep is hundreds of times
// its size. None for a reply to show.
std::optional<ToolResult> refused(const Reply& r) {
  if (r.error) return serviceFailure(r.error.text, r.status);
  if (deeperThan(r.body.view(), kResultDepthLimit)) {
    return toolError(ErrorKind::TooLarge,
                     "the service's reply is nested more than 64 levels deep, too deep to pass on");
  }
  return std::nullopt;
}

// The text `show` gives, when it fits beside a reply of `replySize` bytes
// in the room the call has; none past it. The bound is kept while the text
// is built: re-indented, a reply nested deep is hundreds of times its size.
std::optional<std::string> shownWithin(const ToolCall& call, std::size_t replySize,
                                       const std::function<void(BlockWriter&)>& show) {
  if (replySize >= call.room) return std::nullopt;
  return collectWithin(call.room - replySize, show);
}

// A successful reply as its command shows it on a terminal, with the reply
// itself as structured content; a failed one as the command's error.
ToolResult shownReply(const ToolCall& call, const Reply& r, ShowReply show) {
  if (std::optional<ToolResult> refusal = refused(r)) return *refusal;
  const std::size_t size = r.body.view().size();
  std::optional<std::string> text = shownWithin(call, size, [&](BlockWriter& out) {
    show(r.body, Output::Text, ServiceText::Terminal, out);
  });
  if (!text) return tooLarge(call.tool, size);
  ToolResult result;
  result.text = std::move(*text);
  result.structured = std::string(r.body.view());
  return result;
}

// A step that changes something and, done, says so as its command does,
// then gives the service's reply, if it sent one, as `--json` shows it:
// the command shows nothing more, but a reply may hold facts an agent
// needs, such as the id of the item it saved. A reply with no body (the
// status alone) is the empty object as structured content.
ToolResult noted(const ToolCall& call, const Reply& r, std::string_view note) {
  if (std::optional<ToolResult> refusal = refused(r)) return *refusal;
  const std::size_t size = r.body.view().size();
  std::optional<std::string> text = shownWithin(call, size, [&](BlockWriter& out) {
    out.append(note);
    if (!text::trim(r.body.view()).empty()) showIndented(r.body, ServiceText::Terminal, out);
  });
  if (!text) return tooLarge(call.tool, size);
  ToolResult result;
  result.text = std::move(*text);
  if (text::trim(r.body.view()).empty()) {
    result.structured = "{}";
    return result;
  }
  result.structured = std::string(r.body.view());
  return result;
}

// The chat as the tool shows it: the text a terminal would show (deltas,
// and tool notices without colour), each piece also sent as progress.
class ProgressFace : public ChatObserver {
 public:
  explicit ProgressFace(const ToolCall& call) : call_(call) {}

  void onText(std::string_view delta) override {
    if (delta.empty()) return;
    text_ += delta;
    call_.progress(delta);
  }
  void onTool(std::string_view name) override {
    text_ += toolNotice(name, Colour::Off);
    call_.progress("[" + std::string(name) + "]");
  }
  void onDone(std::int64_t) override { done_ = true; }
  void onFinished(const ChatExchange& x, std::string_view reply) override {
    if (!reply.empty()) text_ += "\n";  // as the line ends on a terminal
    replied_ = !reply.empty();
    result_ = encodeChatResult(x, reply);
  }

  // What a terminal shows, then the command's error on a line of its own.
  // A stream that brought neither text nor its end (an empty one, or a
  // body that is no event stream) is a failure here, though the command
  // line ends it quietly: an agent must not take silence for an answer.
  ToolResult result(const ExchangeResult& ended) && {
    if (!ended.error && ended.ended == Ended::Recorded && !replied_ && !done_) {
      return toolError(ErrorKind::ServiceError,
                       text_ +
                           "the service ended the chat without a reply or its end: try the "
                           "message again, or with new_thread true");
    }
    if (ended.error) {
      ToolResult r = serviceFailure(ended.error.text, ended.status);
      r.text = text_ + r.text;
      return r;
    }
    ToolResult r;
    r.text = std::move(text_);
    r.structured = std::move(result_);
    return r;
  }

 private:
  const ToolCall& call_;
  std::string text_;
  std::optional<std::string> result_;  // the chat result, once recorded
  bool replied_ = false;               // the reply holds text
  bool done_ = false;                  // the stream's done event came
};

// The structured content of sign_in: the step it reached, for `phone`.
std::string signInStep(std::string_view step, std::string_view phone) {
  json::Writer w(json::Layout::Compact);
  w.beginObject();
  w.key("step");
  w.string(step);
  w.key("phone");
  w.string(phone);
  w.endObject();
  return w.take();
}

}  // namespace

ToolResult runWhoami(const ToolCall& call) { return shownReply(call, fetchAccount(), showAccount); }

ToolResult runListDevices(const ToolCall& call) {
  return shownReply(call, fetchDevices(), showDevices);
}

ToolResult runDeviceCommand(const ToolCall& call) {
  const std::string command = call.args.text("command");
  if (text::trim(command).empty()) {
    return toolError(ErrorKind::InvalidArguments,
                     "the command is empty: give it in plain words, such as \"turn off the fan\"");
  }
  return shownReply(call, sendDeviceCommand(command), showDeviceAnswer);
}

ToolResult runChat(const ToolCall& call) {
  const std::string message(text::trim(call.args.text("message")));
  if (message.empty()) return toolError(ErrorKind::InvalidArguments, "the message is empty");
  ChatExchange x;
  x.memory = loadConvo(call.args.flag("new_thread") ? Start::Fresh : Start::Continue);
  ProgressFace face(call);
  ExchangeHooks hooks;
  hooks.stop = call.stopped;
  const ExchangeResult ended = runExchange(message, x, face, hooks);
  return std::move(face).result(ended);
}

ToolResult runListSchedules(const ToolCall& call) {
  return shownReply(call, fetchSchedules(), showSchedules);
}

ToolResult runListSkills(const ToolCall& call) {
  return shownReply(call, fetchSkills(), showSkills);
}

ToolResult runListMemory(const ToolCall& call) {
  return shownReply(call, fetchMemory(), showMemory);
}

ToolResult runAddMemory(const ToolCall& call) {
  const Arguments& a = call.args;
  return noted(call, addMemoryItem(a.text("kind"), a.text("key"), a.text("value")), kSavedNote);
}

ToolResult runForgetMemory(const ToolCall& call) {
  // The id as list_memory shows it (#49) or as the service gives it (49).
  std::string id = call.args.text("id");
  if (id.starts_with('#')) id.erase(0, 1);
  if (id.empty() || id == "." || id == "..") {
    return toolError(
        ErrorKind::InvalidArguments,
        "the id names no item: give it as list_memory shows it, such as 49 or \"#49\"");
  }
  return noted(call, forgetMemoryItem(id), kForgottenNote);
}

ToolResult runSignIn(const ToolCall& call) {
  const std::string phone = normPhone(call.args.text("phone"));
  if (phone.empty()) return toolError(ErrorKind::InvalidArguments, "a phone number is required");
  if (!call.args.has("code")) {
    const Reply sent = requestSignInCode(phone);
    if (sent.error) return serviceFailure(sent.error.text, sent.status);
    ToolResult r;
    r.text = codeSentNote(phone) +
             "Ask the user for the code, then call sign_in again with the phone and the code.\n";
    r.structured = signInStep("code_sent", phone);
    return r;
  }
  const Verified v = verifySignIn(phone, call.args.text("code"));
  if (v.codeRefused) {
    return toolError(ErrorKind::WrongCode,
                     "the code was not accepted (" + v.error.text +
                         "): ask the user for the code again, or call sign_in without a code to "
                         "have a new one sent",
                     v.status);
  }
  if (v.error) return serviceFailure(v.error.text, v.status);
  ToolResult r;
  r.text = signedInNote(phone);
  r.structured = signInStep("signed_in", phone);
  return r;
}

}  // namespace mcp
