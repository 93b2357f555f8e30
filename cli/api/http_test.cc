#include "api/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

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

TEST(ShownUrl, HidesEverythingBeforeTheHostAndNothingElse) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://api.vumo.ai/v1/me", "https://api.vumo.ai/v1/me"},
      {"http://user:pw@127.0.0.1:9/v1/me", "http://***@127.0.0.1:9/v1/me"},
      // A user name alone can be a token.
      {"https://tok3n@api.vumo.ai", "https://***@api.vumo.ai"},
      // Passwords with the characters that end an authority, unescaped.
      {"http://user:S3/CRET@127.0.0.1:1/v1/me", "http://***@127.0.0.1:1/v1/me"},
      {"http://user:S3?CRET@127.0.0.1:1/v1/me", "http://***@127.0.0.1:1/v1/me"},
      {"http://user:S3#CRET@127.0.0.1:1/v1/me", "http://***@127.0.0.1:1/v1/me"},
      {"http://user:p@ss@x@127.0.0.1:9/v1", "http://***@127.0.0.1:9/v1"},
      {"http://u:a/b@c@d/e@f", "http://***@d/e@f"},
      // The slashes after the scheme missing.
      {"http:/user:S3CRET@127.0.0.1:1/v1/me", "http:***@127.0.0.1:1/v1/me"},
      {"http:user:S3CRET@127.0.0.1:1", "http:***@127.0.0.1:1"},
      {"htp://pu:PROXYPW@127.0.0.1:19006", "htp://***@127.0.0.1:19006"},
      {"http://u:p@[::1]:9/x", "http://***@[::1]:9/x"},
      {"http://user:pw@", "http://***@"},
      // An "@" after the host belongs to the path.
      {"http://127.0.0.1:9/v1/memory/a@b", "http://127.0.0.1:9/v1/memory/a@b"},
      {"http://host/v1/memory/a@b", "http://host/v1/memory/a@b"},
      {"http://[::1]:9/v1/a@b", "http://[::1]:9/v1/a@b"},
      {"http://u:p@host/a@b", "http://***@host/a@b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(http::shownUrl(c.url), c.shown) << c.url;
}

// A listener on 127.0.0.1 that never accepts: the kernel takes each
// connection for it, up to its queue, and nothing is ever said. With
// `full`, the queue is filled first, so that new connections are never
// taken at all.
class SilentListener {
 public:
  explicit SilentListener(bool full = false) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), len), 0);
    EXPECT_EQ(::listen(fd_, full ? 0 : 16), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port_ = ntohs(a.sin_port);
    for (int i = 0; full && i < 3; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), len);
      waiting_.push_back(c);
    }
  }
  ~SilentListener() {
    for (int c : waiting_) ::close(c);
    ::close(fd_);
  }
  std::string origin(std::string_view scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> waiting_;
};

std::string failureOf(const std::string& url) {
  http::Request req;
  req.method = "GET";
  req.url = url;
  req.limit = std::chrono::milliseconds(1000);
  return http::perform(req, [](std::string_view) { return true; }).error.text;
}

// Each stall says where the exchange stood when the time ran out.
TEST(Perform, ATimeOutSaysWhereTheExchangeStood) {
  const SilentListener silent;
  EXPECT_EQ(failureOf(silent.origin("http") + "/v1/me"),
            "no reply from " + silent.origin("http") + " within 1 second — try again later");
  EXPECT_EQ(failureOf(silent.origin("https") + "/v1/me"),
            "the TLS handshake with " + silent.origin("https") +
                " did not finish within 1 second — check that the address is an HTTPS service "
                "(VUMO_API sets it), or try again later");
  const SilentListener full(true);
  EXPECT_EQ(failureOf(full.origin("http") + "/v1/me"),
            "cannot reach " + full.origin("http") +
                ": connection timed out — check your network connection");
}

}  // namespace
