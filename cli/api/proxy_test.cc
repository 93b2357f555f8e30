#include "api/proxy.h"

#include <gtest/gtest.h>

namespace {

TEST(NoProxyNames, ReadsTheListAsLibcurlDoes) {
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::noProxyNames(c.list, c.host), c.names) << c.list << " / " << c.host;
  }
}

}  // namespace
