#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

// One HTTP exchange with the transport rules every call to the service
// shares: trusted roots from the system or SSL_CERT_FILE / SSL_CERT_DIR,
// proxies from the environment (loopback always direct), redirects
// followed by hand (at most 10, credentials kept to the origin they were
// meant for), paths sent exactly as written, and one time limit on the
// whole exchange.
namespace http {

// What the final reply's headers said.
struct ReplyHead {
  long status = 0;
  std::optional<std::size_t> length;  // the announced Content-Length, if any
};

// Told the final reply's head once its headers have arrived, before any of
// its body reaches the sink.
using HeadHook = std::function<void(const ReplyHead& head)>;

// Called while an exchange runs: about once a second while nothing moves,
// and as bytes come and go. It must not print anything the exchange shows.
using TickHook = std::function<void()>;

// Asked as often as the tick; true ends the exchange at once, as a sink that
// asks to stop does, also while the reply is still awaited.
using StopHook = std::function<bool()>;

struct Request {
  std::string method;                // "GET", "POST", "DELETE"
  std::string url;                   // absolute http or https URL
  std::vector<std::string> headers;  // "Name: value", sent as given
  std::string authorization;         // bearer value; empty: no header
  std::optional<std::string> body;   // none: no body at all
  std::chrono::milliseconds limit{120'000};
  HeadHook onHead;      // optional
  TickHook onTick;      // optional
  StopHook shouldStop;  // optional
};

// Receives the reply body in pieces as they arrive; returning false stops
// the reading (the exchange then ends as a clean stop, not a failure).
using BodySink = std::function<bool(std::string_view)>;

enum class BodyEnd {
  Complete,  // the body ended normally
  Stopped,   // the sink or shouldStop asked to stop
  Broken,    // reading failed part way; see Response::cause
};

struct Response {
  // A failure before the reply's headers arrived, in plain words with a
  // next step (transportFailure), or "out of memory" when memory ran out at
  // any point of the exchange; nothing else in the record is meaningful then.
  Error error;
  long status = 0;  // 0 when stopped before the reply's headers arrived
  BodyEnd end = BodyEnd::Complete;
  std::string cause;  // why the body broke off, when end == Broken
};

// Checks that `url` can be sent: an http or https URL with a host and no
// control character. The error reads like the transport's own.
Error checkUrl(std::string_view method, std::string_view url);

// `url` as messages show it: the user information, password and user name
// alike, as "***" ("https://***@host/"), everything else as written. A
// password may hold "/", "?", "#" and "@" unescaped, and the slashes after
// the scheme may be missing: everything from there up to the "@" after
// which a host stands goes.
std::string shownUrl(std::string_view url);

// True when `host`, as a parsed URL gives it (IPv4 numbers already in
// dotted form, IPv6 in brackets), names this machine's loopback in any
// spelling: localhost, 127.0.0.0/8, ::1 or ::ffff:127.0.0.0/104, with or
// without the trailing dot of a fully qualified name. Such a host is never
// reached through a proxy.
bool isLoopback(std::string_view host);

// Performs `req`, handing the final reply's body to `sink` as it arrives.
Response perform(const Request& req, const BodySink& sink);

// "Get", "Post", "Delete": the method as transport errors show it.
std::string methodWord(std::string_view method);

}  // namespace http
