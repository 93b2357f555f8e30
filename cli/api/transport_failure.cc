#include "api/transport_failure.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace http {
namespace {

// Certificate verification results (OpenSSL's X509_V_ERR_* numbers) that
// the messages tell apart.
constexpr long kIssuerUnknown = 2;
constexpr long kNotYetValid = 9;
constexpr long kExpired = 10;
constexpr long kSelfSigned = 18;
constexpr long kSelfSignedInChain = 19;
constexpr long kIssuerNotLocal = 20;
constexpr long kLeafUnverifiable = 21;
constexpr long kHostMismatch = 62;

constexpr std::string_view kTrustStep =
    "for a private certificate authority, set SSL_CERT_FILE to its certificate";
constexpr std::string_view kTrustNote = "; SSL_CERT_FILE sets the trusted certificates";

// The scheme, host and port of `url` as written.
std::string originOf(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, url.find_first_of("/?#", scheme + 3)));
}

// libcurl's own words for the failure, starting in lower case, without the
// prefix that the messages here say in their own words.
std::string detailOf(CURLcode rc, const char* errbuf) {
  std::string d = *errbuf ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  for (std::string_view prefix : {"SSL certificate problem: ", "SSL: "}) {
    if (d.starts_with(prefix)) d.erase(0, prefix.size());
  }
  // "OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number"
  constexpr std::string_view kRoutines = "routines::";
  if (const std::size_t at = d.rfind(kRoutines); at != std::string::npos) {
    d.erase(0, at + kRoutines.size());
  }
  // "Failed to connect" reads on after a colon as "failed to connect";
  // "CONNECT tunnel failed" and "OpenSSL" keep their capitals.
  const std::size_t wordEnd = std::min(d.find(' '), d.size());
  const bool plainWord =
      std::none_of(d.begin() + (d.empty() ? 0 : 1), d.begin() + wordEnd,
                   [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
  if (!d.empty() && plainWord) {
    d[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(d[0])));
  }
  return d;
}

long infoLong(CURL* h, CURLINFO what) {
  long v = 0;
  if (curl_easy_getinfo(h, what, &v) != CURLE_OK) return 0;
  return v;
}

// The certificate problem of a failed verification, and what to do.
std::string certificateProblem(CURL* h, const std::string& detail) {
  // libcurl checks the host name itself, after a verification that passed,
  // and says so only in its message.
  const long result = infoLong(h, CURLINFO_SSL_VERIFYRESULT);
  if (result == kHostMismatch || detail.find("host name") != std::string::npos) {
    return "its certificate is for another host name (" + detail +
           ") — check the address (VUMO_API sets it)" + std::string(kTrustNote);
  }
  switch (result) {
    case kIssuerUnknown:
    case kSelfSigned:
    case kSelfSignedInChain:
    case kIssuerNotLocal:
    case kLeafUnverifiable:
      return "its certificate is not trusted (" + detail + ") — " + std::string(kTrustStep);
    case kExpired:
      return "its certificate has expired — check this computer's clock" + std::string(kTrustNote);
    case kNotYetValid:
      return "its certificate is not valid yet — check this computer's clock" +
             std::string(kTrustNote);
    default:
      return "its certificate was refused (" + detail + ") — " + std::string(kTrustStep);
  }
}

// Why the connection could not be made, and what to do.
std::string connectProblem(CURL* h, const std::string& detail) {
  switch (infoLong(h, CURLINFO_OS_ERRNO)) {
    case ECONNREFUSED:
      return "connection refused — is the service running? (VUMO_API sets the address)";
    case ENETUNREACH:
    case EHOSTUNREACH:
      return "network unreachable — check your network connection";
    case ETIMEDOUT:
      return "connection timed out — check your network connection";
    default:
      return "cannot connect (" + detail + ") — check your network connection";
  }
}

// True when the connection was made, TLS included.
bool connected(CURL* h) {
  curl_off_t t = 0;
  return curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &t) == CURLE_OK && t > 0;
}

// True when the peer took the TCP connection: libcurl knows its address
// only then, and counts a TLS handshake as part of connecting.
bool tookConnection(CURL* h) {
  char* ip = nullptr;
  return curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip != nullptr && *ip;
}

bool isHttps(std::string_view url) {
  constexpr std::string_view kScheme = "https:";
  return url.size() >= kScheme.size() &&
         std::equal(kScheme.begin(), kScheme.end(), url.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

std::string inSeconds(std::chrono::milliseconds limit) {
  const long long n = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  return std::to_string(n) + (n == 1 ? " second" : " seconds");
}

// True for the failures of a TLS handshake that reads as no TLS at all
// (a plain-HTTP peer, another protocol) or as TLS gone wrong, before any
// certificate is judged.
bool handshakeFailed(CURLcode rc) {
  switch (rc) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

// True when a TLS failure was the proxy's own: an https:// proxy is spoken
// to in TLS before anything else, and a tunnel it opened (a CONNECT
// status) means its handshake had passed.
bool proxyTlsFailed(CURL* h, CURLcode rc, const Proxy& proxy) {
  if (proxyScheme(proxy.url) != "https") return false;
  if (!handshakeFailed(rc) && rc != CURLE_PEER_FAILED_VERIFICATION) return false;
  return infoLong(h, CURLINFO_HTTP_CONNECTCODE) == 0;
}

// What went wrong on the way to `proxy`, and what to do; empty when the
// failure lies beyond it.
std::string proxyProblem(CURL* h, CURLcode rc, const std::string& detail, const Proxy& proxy,
                         std::chrono::milliseconds limit) {
  const std::string settings = "the proxy settings (" + proxy.variable + ", no_proxy)";
  const std::string named = "the proxy " + proxy.url + " (from " + proxy.variable + ")";
  if (!isProxyScheme(proxyScheme(proxy.url))) {
    return named + " has a scheme vumo cannot use — set " + proxy.variable +
           " to an http://, https:// or socks5:// address, or unset it";
  }
  // libcurl reports a SOCKS proxy's name as a host it could not resolve;
  // before any connection was taken, that host is the proxy.
  const bool socks = proxyScheme(proxy.url).starts_with("socks");
  if (rc == CURLE_COULDNT_RESOLVE_PROXY ||
      (socks && rc == CURLE_COULDNT_RESOLVE_HOST && !tookConnection(h))) {
    return named + " has a host name that cannot be found — check " + settings +
           " and your network";
  }
  if (rc == CURLE_COULDNT_CONNECT) {
    switch (infoLong(h, CURLINFO_OS_ERRNO)) {
      case ECONNREFUSED:
        return named + " refused the connection — check that it is running, and " + settings;
      case ENETUNREACH:
      case EHOSTUNREACH:
        return "network unreachable on the way to " + named +
               " — check your network connection and " + settings;
      default:
        return "cannot connect to " + named + " (" + detail + ") — check " + settings;
    }
  }
  if (rc == CURLE_OPERATION_TIMEDOUT && !tookConnection(h)) {
    return named + " did not take the connection within " + inSeconds(limit) +
           " — check your network connection and " + settings;
  }
  if (proxyTlsFailed(h, rc, proxy)) {
    if (rc == CURLE_PEER_FAILED_VERIFICATION) {
      return named + " has a certificate that was refused (" + detail + ") — " +
             std::string(kTrustStep) + ", or check " + settings;
    }
    return named + " failed the TLS handshake (" + detail +
           ") — check that it is an HTTPS proxy; a plain one is written http:// in " +
           proxy.variable;
  }
  // libcurl's own handshake with the proxy (SOCKS, or the reply to its
  // CONNECT) broke off.
  if (rc == CURLE_PROXY) {
    return named + " broke off the handshake (" + detail + ") — check that it is running and " +
           "speaks " + proxyScheme(proxy.url) + ", and " + settings;
  }
  return {};
}

}  // namespace

std::string transportFailure(CURL* h, CURLcode rc, const char* errbuf, const Attempt& attempt) {
  const std::string origin = originOf(attempt.url);
  const std::string detail = detailOf(rc, errbuf);
  const std::string reach = "cannot reach " + origin + ": ";
  // A proxy that would not open the tunnel: the origin was never asked.
  if (const long code = infoLong(h, CURLINFO_HTTP_CONNECTCODE); code >= 300) {
    const std::string variable = attempt.proxy ? attempt.proxy->variable : "https_proxy";
    return reach + "the proxy refused the tunnel with status " + std::to_string(code) +
           " — check the proxy settings (" + variable + ", no_proxy)";
  }
  if (attempt.proxy) {
    if (std::string p = proxyProblem(h, rc, detail, *attempt.proxy, attempt.limit); !p.empty()) {
      return reach + p;
    }
  }
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return reach + "host name not found — check the address (VUMO_API sets it) and your network";
    case CURLE_COULDNT_CONNECT:
      return reach + connectProblem(h, detail);
    case CURLE_OPERATION_TIMEDOUT:
      if (connected(h)) {
        return "no reply from " + origin + " within " + inSeconds(attempt.limit) +
               " — try again later";
      }
      // Taken but never made: the TLS handshake stalled, not the network.
      if (tookConnection(h) && !attempt.proxy && isHttps(origin)) {
        return "the TLS handshake with " + origin + " did not finish within " +
               inSeconds(attempt.limit) +
               " — check that the address is an HTTPS service (VUMO_API sets it), or try again "
               "later";
      }
      return reach + "connection timed out — check your network connection";
    case CURLE_PEER_FAILED_VERIFICATION:
      return reach + certificateProblem(h, detail);
    case CURLE_SSL_CACERT_BADFILE:
      return reach + "the trusted certificates cannot be read (" + detail +
             ") — check SSL_CERT_FILE and SSL_CERT_DIR";
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return "no reply from " + origin + ": the connection broke (" + detail +
             ") — try again later";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:  // a reply without a status line reads as HTTP/0.9
      return "no reply from " + origin + " that reads as HTTP (" + detail +
             ") — check the address (VUMO_API sets it)";
    default:
      if (handshakeFailed(rc)) {
        return reach + "TLS failed (" + detail +
               ") — check that the address is an HTTPS service (VUMO_API sets it)" +
               std::string(kTrustNote);
      }
      return reach + detail;
  }
}

}  // namespace http
