#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <string_view>

namespace http {

// The message of an exchange with `url` that failed before its reply's
// headers, in plain words with a next step: "cannot reach <origin>:
// connection refused — is the service running? (VUMO_API sets the
// address)". A TLS failure names the certificate problem and SSL_CERT_FILE.
// `h` is the handle that failed, `errbuf` its error buffer, `url` the URL as
// messages show it (http::shownUrl), `limit` the time the whole exchange had.
std::string transportFailure(CURL* h, CURLcode rc, const char* errbuf, std::string_view url,
                             std::chrono::milliseconds limit);

}  // namespace http
