#include "mcp/session.h"

#include <optional>

#include "api/request.h"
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

// How long a client may keep the tool list (and this server's discovery
// answer) before asking again. The list never changes while the server
// runs, so any value is right for one process; an hour bounds how long a
// cache kept across runs outlives an upgrade of vumo that changes it.
constexpr std::int64_t kListTtlMs = 3'600'000;
// The same list for every caller, whoever is signed in: nothing in it
// depends on the account.
constexpr std::string_view kListCacheScope = "public";

constexpr std::string_view kVersionKey = "io.modelcontextprotocol/protocolVersion";
constexpr std::string_view kCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";
constexpr std::string_view kLogLevelKey = "io.modelcontextprotocol/logLevel";
constexpr std::string_view kServerInfoKey = "io.modelcontextprotocol/serverInfo";
constexpr std::string_view kSubscriptionKey = "io.modelcontextprotocol/subscriptionId";
constexpr std::string_view kLogLevels[] = {"debug", "info",     "notice", "warning",
                                           "error", "critical", "alert",  "emergency"};

// The revision to answer initialize with: the client's when it is one of
// ours, else the newest.
std::string_view negotiate(std::string_view asked) {
  for (std::string_view v : kProtocolVersions) {
    if (v == asked) return v;
  }
  return kProtocolVersions[0];
}

// What a request's params._meta says.
struct Meta {
  std::optional<std::string> version;   // the protocolVersion key's JSON text
  bool capabilities = false;            // clientCapabilities is an object
  std::optional<std::string> logLevel;  // the logLevel key's JSON text
  std::string progressToken;            // its JSON text; empty when none was asked for
};

Meta metaOf(std::string_view params) {
  Meta meta;
  forEachMember(params, [&](const std::string& key, std::string_view value) {
    if (key != "_meta") return true;
    forEachMember(value, [&](const std::string& k, std::string_view v) {
      const JsonType t = typeOf(v);
      if (k == kVersionKey) meta.version = std::string(trimJson(v));
      if (k == kCapabilitiesKey) meta.capabilities = t == JsonType::Object;
      if (k == kLogLevelKey) meta.logLevel = std::string(trimJson(v));
      if (k == "progressToken" && (t == JsonType::String || t == JsonType::Number)) {
        meta.progressToken = std::string(trimJson(v));
      }
      return true;
    });
    return true;
  });
  return meta;
}

bool isLogLevel(std::string_view json) {
  const std::optional<std::string> level = decodeString(json);
  if (!level) return false;
  for (std::string_view l : kLogLevels) {
    if (l == *level) return true;
  }
  return false;
}

void writeServerInfo(json::Writer& w) {
  w.beginObject();
  w.key("name");
  w.string("vumo");
  w.key("version");
  w.string(version);
  w.endObject();
}

// What the server offers, in either era: tools, whose list never changes.
void writeCapabilities(json::Writer& w) {
  w.key("capabilities");
  w.beginObject();
  w.key("tools");
  w.beginObject();
  w.endObject();
  w.endObject();
}

// The members every result of the stateless revision carries.
void writeStatelessMembers(json::Writer& w, std::string_view subscriptionId = {}) {
  w.key("resultType");
  w.string("complete");
  w.key("_meta");
  w.beginObject();
  w.key(kServerInfoKey);
  writeServerInfo(w);
  if (!subscriptionId.empty()) {
    w.key(kSubscriptionKey);
    w.verbatim(subscriptionId);
  }
  w.endObject();
}

std::string progressLine(std::string_view token, std::int64_t progress, std::string_view message) {
  json::Writer w(json::Layout::Compact);
  w.beginObject();
  w.key("progressToken");
  w.verbatim(token);
  w.key("progress");
  w.integer(progress);
  w.key("message");
  w.string(message);
  w.endObject();
  return notificationLine("notifications/progress", w.text());
}

// The name of a tools/call, and its arguments' JSON text (empty when absent).
struct CallParams {
  std::optional<std::string> name;
  std::string arguments;
};

CallParams callParamsOf(std::string_view params) {
  CallParams c;
  forEachMember(params, [&](const std::string& key, std::string_view value) {
    if (key == "name") c.name = decodeString(value);
    if (key == "arguments") c.arguments = std::string(value);
    return true;
  });
  return c;
}

bool hasMember(std::string_view object, std::string_view name) {
  bool found = false;
  forEachMember(object, [&](const std::string& key, std::string_view) {
    found = key == name;
    return !found;
  });
  return found;
}

// What a tool's result may be: structured content within the depth a
// client can take, or an error result that says why not. Its size is
// bounded where its line is built.
ToolResult withinDepth(ToolResult r) {
  if (r.structured && deeperThan(*r.structured, kResultDepthLimit)) {
    return toolError(ErrorKind::TooLarge,
                     "the result is nested more than 64 levels deep, too deep to pass on");
  }
  return r;
}

// What a response holds beside the result's text and structured content:
// the envelope, the id and the members around them, generously.
std::size_t envelopeSize(std::string_view id) { return id.size() + 512; }

// sign_in without a code only asks the service to send one: it replaces
// nothing, so it runs beside the other calls like any that reads.
Turn turnOf(const Tool& tool, const Arguments& args) {
  if (tool.turn == Turn::SignIn && !args.has("code")) return Turn::Any;
  return tool.turn;
}

}  // namespace

// One request being answered: its id, its era and where its answer goes.
struct Session::Request {
  std::string id;
  bool stateless = false;
  Answer answer;

  void result(const std::function<void(json::Writer&)>& members) const {
    answer.send(resultLine(id, [&](json::Writer& w) {
      w.beginObject();
      members(w);
      if (stateless) writeStatelessMembers(w);
      w.endObject();
    }));
  }
  void error(RpcCode code, std::string_view message, std::string_view data = {}) const {
    answer.send(errorLine(id, code, message, data));
  }
};

void Session::receive(const Message& m) {
  if (m.kind == Message::Kind::Batch) {
    receiveBatch(m.params);
  } else {
    serve(m, nullptr);
  }
}

void Session::receiveBatch(std::string_view array) {
  // Only the first revision has batches; the later ones removed them.
  if (legacyVersion_ != "2025-03-26") {
    out_.send(errorLine("null", RpcCode::InvalidRequest,
                        "Invalid Request: batches are not supported in this protocol revision"));
    return;
  }
  std::size_t count = 0;
  forEachElement(array, [&](std::string_view) { ++count; });
  if (count == 0) {
    out_.send(errorLine("null", RpcCode::InvalidRequest, "Invalid Request: the batch is empty"));
    return;
  }
  if (count > kBatchLimit) {
    out_.send(errorLine("null", RpcCode::InvalidRequest,
                        "Invalid Request: a batch may hold at most " + std::to_string(kBatchLimit) +
                            " messages; send them in smaller ones"));
    return;
  }
  auto batch = std::make_shared<BatchAnswers>(out_);
  batch->expect();  // held until every element has been read
  forEachElement(array, [&](std::string_view element) {
    Message m = readMessage(element);
    if (m.kind == Message::Kind::Batch) {
      m = Message{};
      m.problem = "Invalid Request: a batch cannot hold a batch";
    } else if (m.kind == Message::Kind::Request && m.method == "initialize") {
      m.kind = Message::Kind::Invalid;
      m.problem = "Invalid Request: initialize cannot be sent in a batch";
    }
    serve(m, batch);
  });
  batch->drop();
}

void Session::serve(const Message& m, const std::shared_ptr<BatchAnswers>& batch) {
  if (m.kind == Message::Kind::Blank || m.kind == Message::Kind::Response) return;
  if (m.kind == Message::Kind::Notification) {
    if (m.method == "notifications/cancelled") cancel(m.params);
    // notifications/initialized needs no act: the session is ready once
    // its initialize is answered. Other notifications are not for us.
    return;
  }
  if (batch) batch->expect();
  Request q{m.id, false, Answer(out_, batch, m.id)};
  if (m.kind == Message::Kind::Invalid) {
    q.error(m.code, m.problem);
    return;
  }
  serveRequest(q, m);
}

void Session::serveRequest(const Request& request, const Message& m) {
  const Meta meta = metaOf(m.params);
  Request q = request;
  if (meta.version) {
    // A request that names its revision stands alone, initialize or not.
    const std::optional<std::string> asked = decodeString(*meta.version);
    if (!asked) {
      return q.error(RpcCode::InvalidParams,
                     "Invalid params: _meta." + std::string(kVersionKey) + " must be a string");
    }
    if (*asked != kStatelessVersion) {
      json::Writer data(json::Layout::Compact);
      data.beginObject();
      data.key("supported");
      data.beginArray();
      data.string(kStatelessVersion);
      data.endArray();
      data.key("requested");
      data.raw(*meta.version);
      data.endObject();
      return q.error(RpcCode::UnsupportedProtocolVersion, "Unsupported protocol version",
                     data.text());
    }
    if (!meta.capabilities) {
      return q.error(RpcCode::InvalidParams, "Invalid params: _meta." +
                                                 std::string(kCapabilitiesKey) +
                                                 " is required, an object ({} for none)");
    }
    if (meta.logLevel && !isLogLevel(*meta.logLevel)) {
      return q.error(RpcCode::InvalidParams,
                     "Invalid params: _meta." + std::string(kLogLevelKey) +
                         " must be one of debug, info, notice, warning, error, critical, alert, "
                         "emergency");
    }
    q.stateless = true;
  }
  const bool ready = q.stateless || !legacyVersion_.empty();
  if (m.method == "server/discover") {
    // Discovery is how a client learns the eras before choosing one: it is
    // answered in the stateless form whether or not it named a revision.
    q.stateless = true;
    q.result([&](json::Writer& w) {
      w.key("supportedVersions");
      w.beginArray();
      w.string(kStatelessVersion);
      w.endArray();
      writeCapabilities(w);
      w.key("instructions");
      w.string(kInstructions);
      w.key("ttlMs");
      w.integer(kListTtlMs);
      w.key("cacheScope");
      w.string(kListCacheScope);
    });
  } else if (m.method == "initialize" && !q.stateless) {
    initialize(q, m);
  } else if (m.method == "ping") {
    q.result([](json::Writer&) {});
  } else if (m.method == "subscriptions/listen" && q.stateless) {
    listen(q);
  } else if (m.method != "tools/list" && m.method != "tools/call") {
    q.error(RpcCode::MethodNotFound, "Method not found: " + m.method);
  } else if (!ready) {
    q.error(RpcCode::InvalidRequest,
            "Invalid Request: the session is not initialized; send initialize first, or name "
            "the protocol revision in the request's _meta");
  } else if (m.method == "tools/list") {
    if (q.stateless && hasMember(m.params, "cursor")) {
      return q.error(RpcCode::InvalidParams,
                     "Invalid params: unknown cursor: the tool list has one page");
    }
    listTools(q);
  } else {
    queueCall(q, m);
  }
}

void Session::initialize(const Request& q, const Message& m) {
  std::optional<std::string> asked;
  forEachMember(m.params, [&](const std::string& key, std::string_view value) {
    if (key == "protocolVersion") asked = decodeString(value);
    return true;
  });
  if (!asked) {
    return q.error(RpcCode::InvalidParams,
                   "Invalid params: initialize needs a protocolVersion string");
  }
  legacyVersion_ = negotiate(*asked);
  q.result([&](json::Writer& w) {
    w.key("protocolVersion");
    w.string(legacyVersion_);
    writeCapabilities(w);
    w.key("serverInfo");
    writeServerInfo(w);
    w.key("instructions");
    w.string(kInstructions);
  });
}

Shape Session::shapeFor(const Request& q) const {
  return !q.stateless && legacyVersion_ == "2025-03-26" ? Shape::Plain : Shape::Full;
}

void Session::listTools(const Request& q) {
  q.result([&](json::Writer& w) {
    writeToolListMembers(w, shapeFor(q));
    if (q.stateless) {
      w.key("ttlMs");
      w.integer(kListTtlMs);
      w.key("cacheScope");
      w.string(kListCacheScope);
    }
  });
}

void Session::queueCall(const Request& q, const Message& m) {
  if (typeOf(m.params) != JsonType::Object) {
    return q.error(RpcCode::InvalidParams,
                   "Invalid params: tools/call needs params with the tool's name");
  }
  const CallParams p = callParamsOf(m.params);
  if (!p.name) {
    return q.error(RpcCode::InvalidParams,
                   "Invalid params: tools/call needs the tool's name as a string");
  }
  const Tool* tool = findTool(*p.name);
  if (tool == nullptr) {
    return q.error(RpcCode::InvalidParams, "Invalid params: unknown tool " + json::quote(*p.name));
  }
  Job job{q.id, tool, {}, metaOf(m.params).progressToken, q.stateless, Turn::Any, q.answer,
          shapeFor(q)};
  if (std::string problem = checkArguments(p.arguments, tool->params, job.args); !problem.empty()) {
    const ToolResult r =
        toolError(ErrorKind::InvalidArguments,
                  "invalid arguments for " + std::string(tool->name) + ": " + problem);
    return q.result([&](json::Writer& w) { writeToolResultMembers(w, r, job.shape); });
  }
  job.turn = turnOf(*tool, job.args);
  if (!inbox_.put(std::move(job))) q.answer.skip();
}

void Session::run(const Running& r) {
  const Job& job = r.job;
  const auto stopped = [&] { return r.cancelled->load() || StopSignals::raised(); };
  // A call cancelled after the inbox handed it over would end at its first
  // service request (the stop scope below asks the same flag) and its
  // answer is not wanted either way: this only spares that work.
  if (stopped()) return job.answer.skip();

  // The service request under the tool, whichever command's work makes it,
  // ends at once when the call is cancelled.
  const CallStopScope stopScope(stopped);
  std::int64_t progress = 0;
  ToolCall call{job.args,
                [&](std::string_view message) {
                  if (job.progressToken.empty() || stopped()) return;
                  out_.send(progressLine(job.progressToken, ++progress, text::forTerminal(message)),
                            [&] { return !stopped(); });
                },
                stopped};
  call.tool = job.tool->name;
  const std::size_t envelope = envelopeSize(job.id);
  call.room = envelope < kLineLimit ? kLineLimit - envelope : 0;
  const ToolResult result = checkedResult(*job.tool, withinDepth(job.tool->run(call)), job.shape);
  const auto lineOf = [&](const ToolResult& shown, std::size_t limit) {
    return resultLineWithin(limit, job.id, [&](json::Writer& w) {
      w.beginObject();
      writeToolResultMembers(w, shown, job.shape);
      if (job.modern) writeStatelessMembers(w);
      w.endObject();
    });
  };
  // The run keeps its text within the room; escaped for the line, a text
  // full of control characters can still grow past it.
  std::optional<std::string> line = lineOf(result, kLineLimit);
  if (!line) {
    const std::size_t size =
        result.text.size() + (result.structured ? result.structured->size() : 0);
    line = lineOf(tooLarge(job.tool->name, size), std::string::npos);
  }
  // A cancelled request gets no response at all; one cancelled after its
  // response was queued had already ended.
  job.answer.send(std::move(*line), [&] { return !stopped(); });
}

void Session::listen(const Request& q) {
  if (q.answer.batched()) {
    return q.error(RpcCode::InvalidRequest,
                   "Invalid Request: subscriptions/listen cannot be sent in a batch");
  }
  {
    std::lock_guard lock(listenMutex_);
    listens_.push_back(q.id);
  }
  // Nothing here ever changes while the server runs: the acknowledgement
  // lists no kind of notification, and the request stays open until it is
  // cancelled or the server ends.
  json::Writer w(json::Layout::Compact);
  w.beginObject();
  w.key("_meta");
  w.beginObject();
  w.key(kSubscriptionKey);
  w.verbatim(q.id);
  w.endObject();
  w.key("notifications");
  w.beginObject();
  w.endObject();
  w.endObject();
  out_.send(notificationLine("notifications/subscriptions/acknowledged", w.text()));
}

void Session::endListens() {
  std::vector<std::string> open;
  {
    std::lock_guard lock(listenMutex_);
    open.swap(listens_);
  }
  for (const std::string& id : open) {
    out_.send(resultLine(id, [&](json::Writer& w) {
      w.beginObject();
      writeStatelessMembers(w, id);
      w.endObject();
    }));
  }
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
  inbox_.cancel(id);
  std::lock_guard lock(listenMutex_);
  std::erase(listens_, id);
}

}  // namespace mcp
