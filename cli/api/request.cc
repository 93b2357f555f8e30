#include "api/request.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "api/reply_quote.h"
#include "core/json_decode.h"
#include "core/text.h"
#include "state/config.h"
#include "version.h"

namespace {

// The stop hook of this thread's CallStopScope; empty when there is none.
thread_local http::StopHook scopedStop;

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

// The error of a failed status; `reply` holds at most the limit, and
// `tooLong` tells that more was sent. A service could echo the `sentToken`
// the call carried: the quote never shows it.
Error failedStatus(const Call& call, long status, std::string_view reply, bool tooLong,
                   std::string_view sentToken) {
  const std::string code = std::to_string(status);
  if (call.failureText == FailureText::WholeReply) {
    const std::string head = std::string(call.name) + ": " + code + " ";
    if (tooLong) return fail(head + "reply exceeds the 8 MiB limit");
    return fail(head + quoteReply(text::trim(reply), sentToken));
  }
  return fail(std::string(call.method) + " " + std::string(call.path) + ": " + code + " " +
              quoteReply(serviceMessage(reply), sentToken));
}

// Why no call can be signed in: none saved, or a saved one set aside
// because VUMO_API names another origin.
Error notSignedIn(const SignIn& s) {
  if (s.setAsideFor.empty()) return fail("not signed in — run `vumo login`");
  return fail("not signed in to " + http::shownUrl(s.config.api) + " (the saved sign-in is for " +
              http::shownUrl(s.setAsideFor) + ") — run `vumo login`");
}

// True when `url` starts with `scheme` (given in lower case, with "://"),
// in any letter case.
bool startsWithScheme(std::string_view url, std::string_view scheme) {
  return url.size() >= scheme.size() &&
         std::equal(scheme.begin(), scheme.end(), url.begin(), [](char s, char u) {
           return s == std::tolower(static_cast<unsigned char>(u));
         });
}

// An origin named in VUMO_API must say how it is reached: without http://
// or https:// no request can go out, and the sign-in check would name an
// origin that was never one.
Error checkOriginVariable(const SignIn& s) {
  const std::string_view api = s.apiVariable;
  if (api.empty() || startsWithScheme(api, "http://") || startsWithScheme(api, "https://"))
    return {};
  return fail("VUMO_API must start with http:// or https:// (got " +
              text::quote(http::shownUrl(api)) + ")");
}

// The session was refused: signing in again mends a saved one, while a
// token from the environment outranks any sign-in until it changes.
Error sessionExpired(const SignIn& s) {
  if (s.token == TokenSource::Environment) {
    return fail(
        "session expired — the token comes from VUMO_TOKEN; set a fresh one or unset it to use "
        "the saved sign-in");
  }
  return fail("session expired — run `vumo login`");
}

Streamed failed(Error e, long status = 0) {
  Streamed s;
  s.error = std::move(e);
  s.status = status;
  return s;
}

// The origin must not carry a query or fragment: the request path is
// appended to it, and would land inside them.
Error checkOrigin(std::string_view api) {
  if (api.find_first_of("?#") == std::string_view::npos) return {};
  return fail("unusable service origin " + text::quote(http::shownUrl(api)) +
              ": a query or fragment has no place in it");
}

http::Request httpRequest(const Call& call, const Config& cfg) {
  http::Request req;
  req.method = call.method;
  req.url = cfg.api + std::string(call.path);
  req.headers = {"Content-Type: application/json"};
  if (!call.accept.empty()) req.headers.push_back("Accept: " + std::string(call.accept));
  req.headers.push_back(userAgentHeader());
  if (call.auth == Auth::Required) req.authorization = cfg.token;
  req.body = call.body;
  req.limit = call.limit;
  req.onTick = call.onTick;
  req.shouldStop = call.shouldStop ? call.shouldStop : scopedStop;
  return req;
}

// The set-up and status mapping both forms share: `onLength` learns the
// announced length of a successful reply, whose body then goes to `sink`.
Streamed exchange(const Call& call, const std::function<void(std::optional<std::size_t>)>& onLength,
                  const BodySink& sink) {
  const SignIn signIn = loadSignIn();
  const Config& cfg = signIn.config;
  if (Error e = checkOriginVariable(signIn)) return failed(e);
  if (call.auth == Auth::Required) {
    if (cfg.token.empty()) return failed(notSignedIn(signIn));
    // A token goes into a header line: anything but visible ASCII could
    // end that line and start another header or request.
    if (!isUsableToken(cfg.token)) return failed(fail("unusable session token"));
  }
  http::Request req = httpRequest(call, cfg);
  if (Error e = http::checkUrl(call.method, req.url)) return failed(e);
  if (Error e = checkOrigin(cfg.api)) return failed(e);
  if (call.onSend) call.onSend(req.authorization);

  long status = 0;
  ReplyBuffer failure(kReplyLimit);  // the body of a failed status
  bool failureTooLong = false;
  req.onHead = [&](const http::ReplyHead& head) {
    status = head.status;
    if (status < 300) {
      if (onLength) onLength(head.length);
    } else if (status != 401 && head.length) {
      failure.expect(*head.length);
    }
  };
  const http::Response res = http::perform(req, [&](std::string_view piece) {
    if (status == 401) return false;  // nothing in it matters
    if (status < 300) return sink(piece);
    if (failure.append(piece)) return true;
    failureTooLong = true;
    return false;
  });
  if (res.error) return failed(res.error);
  if (res.status == 401) return failed(sessionExpired(signIn), 401);
  if (res.status >= 300) {
    return failed(failedStatus(call, res.status, failure, failureTooLong, req.authorization),
                  res.status);
  }
  Streamed s;
  s.status = res.status;
  s.end = res.end;
  s.cause = res.cause;
  s.sentToken = req.authorization;
  s.origin = cfg.api;
  return s;
}

}  // namespace

CallStopScope::CallStopScope(http::StopHook stop) { scopedStop = std::move(stop); }

CallStopScope::~CallStopScope() { scopedStop = nullptr; }

Error checkSignedIn() {
  const SignIn s = loadSignIn();
  if (Error e = checkOriginVariable(s)) return e;
  return s.config.token.empty() ? notSignedIn(s) : Error{};
}

std::string userAgentHeader() { return "User-Agent: vumo-cli/" + std::string(version); }

Reply request(std::string_view method, std::string_view path,
              const std::optional<std::string>& body, Auth auth) {
  Call call;
  call.method = method;
  call.path = path;
  call.body = body;
  call.auth = auth;
  Reply r;
  bool tooLong = false;
  const Streamed s = exchange(
      call,
      [&](std::optional<std::size_t> length) {
        if (length) r.body.expect(*length);
      },
      [&](std::string_view piece) {
        if (r.body.append(piece)) return true;
        tooLong = true;
        return false;
      });
  const std::string what = std::string(method) + " " + std::string(path);
  r.status = s.status;
  r.origin = s.origin;
  if (s.error) {
    r.error = s.error;
  } else if (tooLong) {
    r.error = fail(what + ": reply exceeds the 8 MiB limit");
  } else if (s.end == http::BodyEnd::Broken) {
    r.error = fail(what + ": reply cut off: " + s.cause);
  }
  if (r.error) {
    r.body.clear();
  } else if (std::optional<std::string> hidden = withoutTokenInReply(r.body.view(), s.sentToken)) {
    // A service could echo the token it was sent: whatever shows the reply,
    // or passes it on, never carries it.
    r.body.clear();
    r.body.append(*hidden);
  }
  return r;
}

Streamed stream(const Call& call, const BodySink& sink) { return exchange(call, nullptr, sink); }
