/*
 * Checks sameOrigin against pairs of service addresses, each pair in both orders because the
 * comparison has to be symmetric.
 */
#include "state/origin.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* a;
  const char* b;
  bool same;
};

TEST(SameOrigin, ComparesSchemeHostAndPort) {
  // Letter case, default ports (443 for https, 80 for http) and paths or trailing slashes do not
  // matter. The scheme, the port and the exact host text do, so a loopback address differs from
  // its name. A host that only begins with the same text differs too, as does one placed after
  // userinfo. Text that does not parse as a URL with a host matches only itself, letter case
  // included.
  const Case cases[] = {
      {"https://api.vumo.ai", "https://api.vumo.ai", true},
      {"https://api.vumo.ai", "https://api.vumo.ai/", true},
      {"https://api.vumo.ai//", "https://api.vumo.ai", true},
      {"HTTPS://API.Vumo.AI", "https://api.vumo.ai", true},
      {"https://api.vumo.ai:443", "https://api.vumo.ai", true},
      {"http://127.0.0.1:80", "http://127.0.0.1", true},
      {"http://127.0.0.1:8750/base", "http://127.0.0.1:8750", true},
      {"http://[::1]:8750", "http://[::1]:8750/", true},
      {"https://api.vumo.ai", "http://api.vumo.ai", false},
      {"https://h:8443", "http://h:8443", false},
      {"https://api.vumo.ai", "https://api.vumo.ai:8443", false},
      {"http://127.0.0.1:8750", "http://127.0.0.1:8751", false},
      {"http://127.0.0.1:8750", "http://localhost:8750", false},
      {"https://api.vumo.ai", "https://api.vumo.ai.evil.example", false},
      {"https://api.vumo.ai", "https://api.vumo.ai@evil.example", false},
      {"127.0.0.1:9", "127.0.0.1:9/", true},
      {"127.0.0.1:9", "http://127.0.0.1:9", false},
      {"not a url", "NOT A URL", false},
  };
  for (const Case& c : cases) {
    // Run both ways, since a caller may pass either address first.
    EXPECT_EQ(sameOrigin(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(sameOrigin(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

}  // namespace
