#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>

#include "api/proxy.h"

namespace http {

// What a failure message tells of the exchange that failed.
struct Attempt {
  std::string url;                     // as messages show it (http::shownUrl)
  std::optional<Proxy> proxy;          // the proxy it went through, its URL as messages show it
  std::chrono::milliseconds limit{0};  // the time the whole exchange had
};

// The message of an exchange that failed before its reply's headers, in
// plain words with a next step: "cannot reach <origin>: connection refused
// — is the service running? (VUMO_API sets the address)". A TLS failure
// names the certificate problem and SSL_CERT_FILE; a failure on the way to
// a proxy names the proxy and its variable. `h` is the handle that failed,
// `errbuf` its error buffer.
std::string transportFailure(CURL* h, CURLcode rc, const char* errbuf, const Attempt& attempt);

}  // namespace http
