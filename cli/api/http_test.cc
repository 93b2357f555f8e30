#include "api/http.h"

#include <gtest/gtest.h>

namespace {

TEST(IsLoopback, DecidesByTheAddressInAnySpelling) {
  const struct {
    const char* host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.0.0.1.", true},
      {"127.255.0.9", true},
      {"localhost", true},
      {"LocalHost.", true},
      {"[::1]", true},
      {"[0:0:0:0:0:0:0:1]", true},
      {"[::ffff:127.0.0.1]", true},
      {"[::FFFF:7f00:2]", true},
      {"127.0.0.1..", false},
      {"128.0.0.1", false},
      {"0.0.0.0", false},
      {"[::2]", false},
      {"[::ffff:128.0.0.1]", false},
      {"[::127.0.0.1]", false},
      {"[64:ff9b::127.0.0.1]", false},
      {"localhost.example.com", false},
      {"127.example.com", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(http::isLoopback(c.host), c.loopback) << c.host;
}

}  // namespace
