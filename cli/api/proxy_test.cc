/*
 * Table-driven tests of how a proxy is chosen for a host. The first test checks the matching rules
 * of a no_proxy list against a host: domain suffixes, a lone "*", letter case, trailing dots,
 * separators, IPv4 and bracketed IPv6 prefixes. The fixture unsets eight proxy variables before
 * and after each test, so neither the shell's settings nor an earlier test can change a result.
 * chosen() renders the pick as "variable=url", or "direct" when there is none.
 */
#include "api/proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

TEST(NoProxyNames, ReadsTheListAsLibcurlDoes) {
  // Each case holds a list, a host, and whether the list names that host; "a,*" shows that "*"
  // counts only when it is the whole list.
  const struct {
    const char* list;
    const char* host;
    bool names;
  } cases[] = {
      {"*", "api.vumo.ai", true},
      {"vumo.ai", "api.vumo.ai", true},
      {".vumo.ai", "api.vumo.ai", true},
      {"vumo.ai.", "API.Vumo.AI.", true},
      {"x.test, .invalid", "vumo.invalid", true},
      {"x.test\tvumo.invalid", "vumo.invalid", true},
      {"umo.ai", "api.vumo.ai", false},
      {"api.vumo.ai", "vumo.ai", false},
      {"*.vumo.ai", "api.vumo.ai", false},  // no wildcards but "*" alone
      {"a,*", "api.vumo.ai", false},
      {"10.0.0.0/8", "10.1.2.3", true},
      {"10.0.0.0/8", "11.1.2.3", false},
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.1.2.4", false},
      {"fd00::/8", "[fd12::1]", true},
      {"[fd00::]/8", "[fd12::1]", true},
      {"fd00::/8", "[fe12::1]", false},
      {"10.0.0.0/8", "[::1]", false},
      {"", "api.vumo.ai", false},
      // Prefix bits are read from the high end of each byte.
      {"10.0.0.0/12", "10.15.255.255", true},
      {"10.0.0.0/12", "10.16.0.0", false},
      {"192.168.1.0/25", "192.168.1.127", true},
      {"192.168.1.0/25", "192.168.1.128", false},
      {"192.168.0.0/20", "192.168.15.1", true},
      {"192.168.0.0/20", "192.168.16.1", false},
      // A prefix longer than the address is no network at all.
      {"10.0.0.0/33", "10.0.0.0", false},
      {"10.0.0.0/40", "10.0.0.0", false},
      {"::1/129", "[::1]", false},
      {"::1/128", "[::1]", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::noProxyNames(c.list, c.host), c.names) << c.list << " / " << c.host;
  }
}

// Sets the proxy variables for one test and unsets them after it.
class ProxyFor : public ::testing::Test {
 protected:
  // Both letter cases are listed because the tests set both and expect one to outrank the other.
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* n : kNames) ::unsetenv(n);
  }
  static std::string chosen(const char* scheme, const char* host) {
    const std::optional<http::Proxy> p = http::proxyFor(scheme, host);
    // Naming the variable, not just the URL, lets a test tell which of several set variables won.
    return p ? p->variable + "=" + p->url : "direct";
  }
};

// For https the order is https_proxy, then HTTPS_PROXY, then all_proxy; an empty value is skipped.
TEST_F(ProxyFor, TakesTheSchemesVariableThenAllProxy) {
  ::setenv("all_proxy", "http://all:1", 1);
  EXPECT_EQ(chosen("https", "api.vumo.ai"), "all_proxy=http://all:1");
  ::setenv("HTTPS_PROXY", "http://upper:1", 1);
  EXPECT_EQ(chosen("https", "api.vumo.ai"), "HTTPS_PROXY=http://upper:1");
  ::setenv("https_proxy", "", 1);  // empty counts as unset
  EXPECT_EQ(chosen("https", "api.vumo.ai"), "HTTPS_PROXY=http://upper:1");
  ::setenv("https_proxy", "http://lower:1", 1);
  EXPECT_EQ(chosen("https", "api.vumo.ai"), "https_proxy=http://lower:1");
  // An http request reads neither https variable.
  EXPECT_EQ(chosen("http", "api.vumo.ai"), "all_proxy=http://all:1");
  ::setenv("HTTP_PROXY", "http://upper-http:1", 1);  // never read
  // HTTP_PROXY is never read, so all_proxy still wins here.
  EXPECT_EQ(chosen("http", "api.vumo.ai"), "all_proxy=http://all:1");
  ::setenv("http_proxy", "http://lower-http:1", 1);
  EXPECT_EQ(chosen("http", "api.vumo.ai"), "http_proxy=http://lower-http:1");
  ::setenv("NO_PROXY", "vumo.ai", 1);
  EXPECT_EQ(chosen("https", "api.vumo.ai"), "direct");
  ::setenv("no_proxy", "other.test", 1);  // the lower-case list wins
  // Once no_proxy is set, NO_PROXY is ignored, even though its vumo.ai would match.
  EXPECT_EQ(chosen("https", "api.vumo.ai"), "https_proxy=http://lower:1");
}

}  // namespace
