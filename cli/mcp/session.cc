#include "mcp/session.h"

#include <optional>

#include "core/json_write.h"
#include "mcp/json_members.h"
#include "mcp/stop_signals.h"
#include "mcp/tools.h"
#include "term/terminal.h"
#include "version.h"

namespace mcp {
namespace {

constexpr std::string_view kInstructions =
    "These tools act on the user's Vumo account: the home's devices (list them, or switch them "
    "with a command in plain words), the Vumo assistant (rides, food, TV, schedules and "
    "questions, in the user's ongoing conversation), schedules, skills and saved memory items. "
    "When a tool says the user is not signed in or the session expired, call sign_in with the "
    "user's phone number: the service sends a one-time code to the user's WhatsApp, which only "
    "the user can give you; then call sign_in again with the phone number and that code. "
    "Anything that spends money, such as booking a ride or placing an order through chat, needs "
    "the user's explicit yes to the quoted price first: never confirm on the user's behalf.";

// The revision to answer with: the client's when it is one of ours, else
// the newest.
std::string_view negotiate(std::string_view asked) {
  for (std::string_view v : kProtocolVersions) {
    if (v == asked) return v;
  }
  return kProtocolVersions[0];
}

// The members of a tools/call request's params, as text.
struct CallParams {
  std::optional<std::string> name;
  std::string arguments;      // empty when absent
  std::string progressToken;  // empty when none was asked for
};

CallParams callParamsOf(std::string_view params) {
  CallParams c;
  forEachMember(params, [&](const std::string& key, std::string_view value) {
    if (key == "name") c.name = decodeString(value);
    if (key == "arguments") c.arguments = std::string(value);
    if (key == "_meta") {
      forEachMember(value, [&](const std::string& k, std::string_view v) {
        const JsonType t = typeOf(v);
        if (k == "progressToken" && (t == JsonType::String || t == JsonType::Number)) {
          c.progressToken = std::string(v);
        }
        return true;
      });
    }
    return true;
  });
  return c;
}

std::string progressLine(std::string_view token, std::int64_t progress, std::string_view message) {
  json::Writer w(json::Layout::Compact);
  w.beginObject();
  w.key("progressToken");
  w.raw(token);
  w.key("progress");
  w.integer(progress);
  w.key("message");
  w.string(message);
  w.endObject();
  return notificationLine("notifications/progress", w.text());
}

std::string toolResultLine(std::string_view id, const ToolResult& r) {
  return resultLine(id, [&](json::Writer& w) { writeToolResult(w, r); });
}

}  // namespace

bool Session::actAtOnce(const Message& m) {
  if (m.kind == Message::Kind::Blank || m.kind == Message::Kind::Response) return true;
  if (m.kind == Message::Kind::Request && m.method == "ping") {
    out_.send(resultLine(m.id, "{}"));
    return true;
  }
  if (m.kind != Message::Kind::Notification) return false;
  if (m.method == "notifications/cancelled") cancel(m.params);
  // notifications/initialized needs no act: the session is ready once its
  // initialize is answered. Other notifications are not for this server.
  return true;
}

void Session::serve(const Message& m) {
  if (m.kind == Message::Kind::Invalid) {
    out_.send(errorLine(m.id, m.code, m.problem));
  } else if (m.kind != Message::Kind::Request) {
    return;
  } else if (m.method == "initialize") {
    initialize(m);
  } else if (m.method == "ping") {
    out_.send(resultLine(m.id, "{}"));
  } else if (m.method != "tools/list" && m.method != "tools/call") {
    out_.send(errorLine(m.id, RpcCode::MethodNotFound, "Method not found: " + m.method));
  } else if (!initialized_) {
    out_.send(errorLine(m.id, RpcCode::InvalidRequest,
                        "Invalid Request: the session is not initialized; send initialize first"));
  } else if (m.method == "tools/list") {
    listTools(m);
  } else {
    callTool(m);
  }
}

void Session::initialize(const Message& m) {
  std::optional<std::string> asked;
  forEachMember(m.params, [&](const std::string& key, std::string_view value) {
    if (key == "protocolVersion") asked = decodeString(value);
    return true;
  });
  if (!asked) {
    out_.send(errorLine(m.id, RpcCode::InvalidParams,
                        "Invalid params: initialize needs a protocolVersion string"));
    return;
  }
  json::Writer w(json::Layout::Compact);
  w.beginObject();
  w.key("protocolVersion");
  w.string(negotiate(*asked));
  w.key("capabilities");
  w.beginObject();
  w.key("tools");
  w.beginObject();
  w.endObject();
  w.endObject();
  w.key("serverInfo");
  w.beginObject();
  w.key("name");
  w.string("vumo");
  w.key("version");
  w.string(version);
  w.endObject();
  w.key("instructions");
  w.string(kInstructions);
  w.endObject();
  initialized_ = true;
  out_.send(resultLine(m.id, w.text()));
}

void Session::listTools(const Message& m) {
  json::Writer w(json::Layout::Compact);
  writeToolList(w);
  out_.send(resultLine(m.id, w.text()));
}

void Session::callTool(const Message& m) {
  if (typeOf(m.params) != JsonType::Object) {
    out_.send(errorLine(m.id, RpcCode::InvalidParams,
                        "Invalid params: tools/call needs params with the tool's name"));
    return;
  }
  const CallParams p = callParamsOf(m.params);
  if (!p.name) {
    out_.send(errorLine(m.id, RpcCode::InvalidParams,
                        "Invalid params: tools/call needs the tool's name as a string"));
    return;
  }
  const Tool* tool = findTool(*p.name);
  if (tool == nullptr) {
    out_.send(errorLine(m.id, RpcCode::InvalidParams,
                        "Invalid params: unknown tool " + json::quote(*p.name)));
    return;
  }
  Arguments args;
  if (std::string problem = checkArguments(p.arguments, tool->params, args); !problem.empty()) {
    out_.send(toolResultLine(
        m.id, toolError("invalid arguments for " + std::string(tool->name) + ": " + problem)));
    return;
  }
  {
    std::lock_guard lock(runningMutex_);
    runningId_ = m.id;
    cancelled_ = false;
  }
  std::int64_t progress = 0;
  const ToolCall call{
      args,
      [&](std::string_view message) {
        if (p.progressToken.empty() || stopped()) return;
        out_.send(progressLine(p.progressToken, ++progress, text::forTerminal(message)));
      },
      [&] { return stopped(); }};
  const ToolResult result = tool->run(call);
  {
    std::lock_guard lock(runningMutex_);
    runningId_.clear();
  }
  // A cancelled request gets no response at all.
  if (!stopped()) out_.send(toolResultLine(m.id, result));
}

void Session::cancel(std::string_view params) {
  std::string id;
  forEachMember(params, [&](const std::string& key, std::string_view value) {
    const JsonType t = typeOf(value);
    if (key == "requestId" && (t == JsonType::String || t == JsonType::Number)) {
      id = trimJson(value);
    }
    return true;
  });
  if (id.empty()) return;
  std::lock_guard lock(runningMutex_);
  if (id == runningId_) {
    cancelled_ = true;
  } else {
    inbox_.cancel(id);
  }
}

bool Session::stopped() const { return cancelled_ || StopSignals::raised(); }

}  // namespace mcp
