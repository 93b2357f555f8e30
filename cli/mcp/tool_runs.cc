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
  if (r.error) return toolError(forAgent(r.error.text));
  if (deeperThan(r.body.view(), kResultDepthLimit)) {
    return toolError("the service's reply is nested more than 64 levels deep, too deep to pass on");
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
// needs, such as the id of the item it saved.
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
  void onFinished(const ChatExchange& x, std::string_view reply) override {
    if (!reply.empty()) text_ += "\n";  // as the line ends on a terminal
    result_ = encodeChatResult(x, reply);
  }

  // What a terminal shows, then the command's error on a line of its own.
  ToolResult result(const ExchangeResult& ended) && {
    ToolResult r;
    r.text = std::move(text_);
    if (ended.error) r.text += forAgent(ended.error.text);
    r.structured = std::move(result_);
    r.isError = static_cast<bool>(ended.error);
    return r;
  }

 private:
  const ToolCall& call_;
  std::string text_;
  std::optional<std::string> result_;  // the chat result, once recorded
};

}  // namespace

ToolResult runWhoami(const ToolCall& call) { return shownReply(call, fetchAccount(), showAccount); }

ToolResult runListDevices(const ToolCall& call) {
  return shownReply(call, fetchDevices(), showDevices);
}

ToolResult runDeviceCommand(const ToolCall& call) {
  return shownReply(call, sendDeviceCommand(call.args.text("command")), showDeviceAnswer);
}

ToolResult runChat(const ToolCall& call) {
  const std::string message(text::trim(call.args.text("message")));
  if (message.empty()) return toolError("the message is empty");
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
  return noted(call, forgetMemoryItem(call.args.text("id")), kForgottenNote);
}

ToolResult runSignIn(const ToolCall& call) {
  const std::string phone = normPhone(call.args.text("phone"));
  if (phone.empty()) return toolError("a phone number is required");
  if (!call.args.has("code")) {
    if (Error e = startSignIn(phone)) return toolError(forAgent(e.text));
    ToolResult r;
    r.text = codeSentNote(phone) +
             "Ask the user for the code, then call sign_in again with the phone and the code.\n";
    return r;
  }
  if (Error e = finishSignIn(phone, call.args.text("code"))) return toolError(forAgent(e.text));
  ToolResult r;
  r.text = signedInNote(phone);
  return r;
}

}  // namespace mcp
