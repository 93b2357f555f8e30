#pragma once

#include <optional>
#include <string>
#include <string_view>

// Which proxy an exchange goes through. The program decides it itself,
// with the rules and variables libcurl reads, and hands libcurl the answer,
// so that a failure can name the proxy that was in its way; libcurl does
// not tell which one, if any, it used.
namespace http {

struct Proxy {
  std::string url;       // as the variable gives it
  std::string variable;  // the variable it came from, such as "https_proxy"
};

// The proxy for a request to `host` (as a parsed URL gives it, IPv6 in
// brackets) over `scheme` ("http" or "https", lower case), as libcurl
// chooses it: <scheme>_proxy, else (for https only) HTTPS_PROXY, else
// all_proxy or ALL_PROXY; none when no_proxy (else NO_PROXY) names the
// host. Upper-case HTTP_PROXY is never read: a web server's CGI programs
// get a request's "Proxy:" header in it. Variables set to the empty string
// count as unset. Loopback is the caller's to keep direct.
std::optional<Proxy> proxyFor(std::string_view scheme, std::string_view host);

// True when the no_proxy list `list` names `host` as libcurl reads it:
// entries split at commas and blanks; "*" alone names every host; a name
// names itself and its subdomains (a leading and trailing dot ignored,
// letter case too); an IP address matches an entry that is the same
// address or a network around it ("10.0.0.0/8", "[fd00::]/8").
bool noProxyNames(std::string_view list, std::string_view host);

// The scheme of a proxy URL, lower case: "http" when it names none.
std::string proxyScheme(std::string_view url);

// True for the schemes libcurl can reach a proxy with: http, https,
// socks4, socks4a, socks5 and socks5h.
bool isProxyScheme(std::string_view scheme);

}  // namespace http
