#include "mcp/rpc.h"

#include <optional>

#include "core/block_writer.h"
#include "core/json_scan.h"
#include "core/json_write.h"
#include "core/utf8.h"
#include "mcp/json_members.h"

namespace mcp {
namespace {

// Opens a message object with its "jsonrpc" member; the caller closes it.
void beginMessage(json::Writer& w) {
  w.beginObject();
  w.key("jsonrpc");
  w.string("2.0");
}

// A response to request `id`: its `member` ("result" or "error") as
// `writeValue` writes it, built only up to `limit` bytes; none past them.
// The id is copied as it came, not re-escaped: a client matches it against
// its own bytes.
std::optional<std::string> responseLine(std::string_view id, std::string_view member,
                                        const ResultWriter& writeValue, std::size_t limit) {
  return collectWithin(limit, [&](BlockWriter& out) {
    json::Writer w(json::Layout::Compact, out);
    beginMessage(w);
    w.key("id");
    w.verbatim(id);
    w.key(member);
    writeValue(w);
    w.endObject();
  });
}

std::string responseLine(std::string_view id, std::string_view member,
                         const ResultWriter& writeValue) {
  return *responseLine(id, member, writeValue, std::string::npos);
}

// True when `text` is well-formed UTF-8 throughout.
bool isUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const utf8::Rune r = utf8::decode(text, i);
    if (!r.valid) return false;
    i += r.size;
  }
  return true;
}

Message invalid(RpcCode code, std::string problem, std::string id = "null") {
  Message m;
  m.kind = Message::Kind::Invalid;
  m.code = code;
  m.problem = std::move(problem);
  m.id = std::move(id);
  return m;
}

// The members of a message's object, as text; absent ones empty.
struct Envelope {
  std::optional<std::string_view> jsonrpc, id, method, params;
  bool answers = false;  // holds a result or an error member
};

Envelope envelopeOf(std::string_view object) {
  Envelope e;
  forEachMember(object, [&](const std::string& key, std::string_view value) {
    if (key == "jsonrpc") e.jsonrpc = value;
    if (key == "id") e.id = value;
    if (key == "method") e.method = value;
    if (key == "params") e.params = value;
    if (key == "result" || key == "error") e.answers = true;
    return true;
  });
  return e;
}

}  // namespace

Message readMessage(std::string_view line) {
  line = trimJson(line);
  if (line.empty()) {
    Message m;
    m.kind = Message::Kind::Blank;
    return m;
  }
  if (!json::isValid(line))
    return invalid(RpcCode::ParseError, "Parse error: the line is not JSON");
  // Text that is not UTF-8 is not JSON either; passed on, an id or a token
  // holding it could not come back as it was sent.
  if (!isUtf8(line)) return invalid(RpcCode::ParseError, "Parse error: the line is not UTF-8");
  if (line.front() == '[') {
    Message m;
    m.kind = Message::Kind::Batch;
    m.params = std::string(line);
    return m;
  }
  if (line.front() != '{') {
    return invalid(RpcCode::InvalidRequest, "Invalid Request: a message must be a JSON object");
  }
  const Envelope e = envelopeOf(line);
  Message m;
  if (e.id) {
    // The protocol's ids are strings or integers; 1.5 or 1e3 is neither.
    const JsonType t = typeOf(*e.id);
    const bool integer =
        t == JsonType::Number && trimJson(*e.id).find_first_of(".eE") == std::string_view::npos;
    if (t != JsonType::String && !integer) {
      return invalid(RpcCode::InvalidRequest, "Invalid Request: id must be a string or an integer");
    }
    m.id = std::string(*e.id);
  }
  if (!e.jsonrpc || decodeString(*e.jsonrpc) != "2.0") {
    return invalid(RpcCode::InvalidRequest, "Invalid Request: jsonrpc must be \"2.0\"", m.id);
  }
  if (!e.method) {
    if (e.answers && e.id) {
      m.kind = Message::Kind::Response;
      return m;
    }
    return invalid(RpcCode::InvalidRequest, "Invalid Request: no method", m.id);
  }
  std::optional<std::string> method = decodeString(*e.method);
  if (!method)
    return invalid(RpcCode::InvalidRequest, "Invalid Request: method must be a string", m.id);
  m.method = std::move(*method);
  if (e.params && typeOf(*e.params) != JsonType::Null) m.params = std::string(*e.params);
  m.kind = e.id ? Message::Kind::Request : Message::Kind::Notification;
  return m;
}

Message tooLongLine(std::string_view limitText) {
  return invalid(RpcCode::ParseError,
                 "Parse error: the line exceeds the " + std::string(limitText) + " limit");
}

std::string resultLine(std::string_view id, const ResultWriter& writeResult) {
  return responseLine(id, "result", writeResult);
}

std::optional<std::string> resultLineWithin(std::size_t limit, std::string_view id,
                                            const ResultWriter& writeResult) {
  return responseLine(id, "result", writeResult, limit);
}

std::string resultLine(std::string_view id, std::string_view resultJson) {
  return resultLine(id, [&](json::Writer& w) { w.raw(resultJson); });
}

std::string errorLine(std::string_view id, RpcCode code, std::string_view message) {
  return errorLine(id, code, message, {});
}

std::string errorLine(std::string_view id, RpcCode code, std::string_view message,
                      std::string_view dataJson) {
  return responseLine(id, "error", [&](json::Writer& w) {
    w.beginObject();
    w.key("code");
    w.integer(static_cast<int>(code));
    w.key("message");
    w.string(message);
    if (!dataJson.empty()) {
      w.key("data");
      w.raw(dataJson);
    }
    w.endObject();
  });
}

std::string notificationLine(std::string_view method, std::string_view paramsJson) {
  json::Writer w(json::Layout::Compact);
  beginMessage(w);
  w.key("method");
  w.string(method);
  w.key("params");
  w.verbatim(paramsJson);
  w.endObject();
  return w.take();
}

}  // namespace mcp
