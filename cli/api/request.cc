#include "api/request.h"

#include "api/http.h"
#include "core/json_decode.h"
#include "core/text.h"
#include "state/config.h"
#include "version.h"

namespace {

struct ErrorReply {
  std::string error;
};

constexpr json::Field<ErrorReply> kErrorReplyFields[] = {{"error", &ErrorReply::error}};

// The service's own message in a failed reply: its "error" member, or else
// the whole reply trimmed.
std::string serviceMessage(std::string_view reply) {
  ErrorReply r;
  json::decode(reply, r, kErrorReplyFields);
  return r.error.empty() ? std::string(text::trim(reply)) : std::move(r.error);
}

}  // namespace

std::string userAgentHeader() { return "User-Agent: vumo-cli/" + std::string(version); }

Reply request(std::string_view method, std::string_view path,
              const std::optional<std::string>& body, Auth auth) {
  const Config cfg = loadConfig();
  if (auth == Auth::Required && cfg.token.empty()) {
    return {"", fail("not signed in — run `vumo login`")};
  }
  http::Request req;
  req.method = method;
  req.url = cfg.api + std::string(path);
  if (Error e = http::checkUrl(method, req.url)) return {"", e};
  req.headers = {"Content-Type: application/json", userAgentHeader()};
  if (auth == Auth::Required) req.authorization = cfg.token;
  req.body = body;
  req.limit = std::chrono::seconds(120);

  std::string reply;
  bool tooLong = false;
  http::Response res = http::perform(req, [&](std::string_view piece) {
    std::size_t room = kReplyLimit - reply.size();
    reply.append(piece.substr(0, room));
    if (piece.size() > room) {
      tooLong = true;
      return false;
    }
    return true;
  });
  if (res.error) return {"", res.error};

  const std::string what = std::string(method) + " " + std::string(path);
  if (res.status == 401) return {"", fail("session expired — run `vumo login`")};
  if (res.status < 300) {
    if (tooLong) return {"", fail(what + ": reply exceeds the 8 MiB limit")};
    if (res.end == http::BodyEnd::Broken) return {"", fail(what + ": reply cut off: " + res.cause)};
    return {std::move(reply), {}};
  }
  return {"", fail(what + ": " + std::to_string(res.status) + " " + serviceMessage(reply))};
}
