#include "api/proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "api/environment.h"

namespace http {
namespace {

bool sameText(std::string_view a, std::string_view b) { return lowerAscii(a) == lowerAscii(b); }

std::string_view withoutBrackets(std::string_view s) {
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') return s.substr(1, s.size() - 2);
  return s;
}

// An IPv4 or IPv6 address as 16 bytes (IPv4 in the first 4) and its width
// in bits; none when `text` is neither.
struct Address {
  std::array<unsigned char, 16> bytes{};
  int bits = 0;
};

std::optional<Address> addressOf(std::string_view text) {
  const std::string s(withoutBrackets(text));
  Address a;
  if (::inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) {
    a.bits = 32;
    return a;
  }
  if (::inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) {
    a.bits = 128;
    return a;
  }
  return std::nullopt;
}

// True when `host` lies in the network `entry` ("10.0.0.0/8"); without a
// prefix length, or with 0, only the same address matches.
bool inNetwork(const Address& host, std::string_view entry) {
  const std::size_t slash = entry.find('/');
  int prefix = 0;
  if (slash != std::string_view::npos) {
    const std::string_view digits = entry.substr(slash + 1);
    std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
  }
  const std::optional<Address> network = addressOf(entry.substr(0, slash));
  if (!network || network->bits != host.bits || prefix < 0 || prefix > host.bits) return false;
  if (prefix == 0) prefix = host.bits;
  for (int bit = 0; bit < prefix; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((host.bytes[bit / 8] & mask) != (network->bytes[bit / 8] & mask)) return false;
  }
  return true;
}

// True when the name `host` is `entry` or lies under it.
bool underName(std::string_view host, std::string_view entry) {
  if (entry.ends_with('.')) entry.remove_suffix(1);
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.empty() || entry.size() > host.size()) return false;
  if (entry.size() == host.size()) return sameText(entry, host);
  const std::size_t start = host.size() - entry.size();
  return host[start - 1] == '.' && sameText(host.substr(start), entry);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool noProxyNames(std::string_view list, std::string_view host) {
  if (list == "*") return true;
  std::string_view name = withoutBrackets(host);
  const std::optional<Address> address = addressOf(name);
  if (!address && name.ends_with('.')) name.remove_suffix(1);
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && (isBlank(list[i]) || list[i] == ',')) ++i;
    const std::size_t start = i;
    while (i < list.size() && !isBlank(list[i]) && list[i] != ',') ++i;
    const std::string_view entry = list.substr(start, i - start);
    if (entry.empty()) continue;
    if (address ? inNetwork(*address, entry) : underName(name, entry)) return true;
  }
  return false;
}

std::optional<Proxy> proxyFor(std::string_view scheme, std::string_view host) {
  const std::string own = lowerAscii(scheme) + "_proxy";
  std::vector<std::string> variables = {own};
  // HTTP_PROXY stays unread, as libcurl leaves it: where a web server
  // runs a program, a request's "Proxy:" header arrives as HTTP_PROXY.
  if (own != "http_proxy") {
    std::string upper = own;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    variables.push_back(upper);
  }
  variables.insert(variables.end(), {"all_proxy", "ALL_PROXY"});
  std::optional<Proxy> found;
  for (const std::string& variable : variables) {
    if (const char* value = environmentValue(variable.c_str())) {
      found = Proxy{value, variable};
      break;
    }
  }
  if (!found) return std::nullopt;
  const char* list =
      environmentValue("no_proxy") ? environmentValue("no_proxy") : environmentValue("NO_PROXY");
  if (list && noProxyNames(list, host)) return std::nullopt;
  return found;
}

std::string proxyScheme(std::string_view url) {
  const std::size_t sep = url.find("://");
  return sep == std::string_view::npos ? "http" : lowerAscii(url.substr(0, sep));
}

bool isProxyScheme(std::string_view scheme) {
  for (std::string_view known : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"}) {
    if (scheme == known) return true;
  }
  return false;
}

}  // namespace http
