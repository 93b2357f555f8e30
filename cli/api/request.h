#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

// Whether a call needs the session token (sent as a bearer token).
enum class Auth { None, Required };

// The most of a reply body that is read.
inline constexpr std::size_t kReplyLimit = 8 * 1024 * 1024;

// The body of a successful reply, or the error that stands for it.
struct Reply {
  std::string body;
  Error error;
};

// Sends one request to the service origin followed by `path`, with `body`
// (compact JSON) when given, and returns the reply body of a status below
// 300. Every other outcome is an error with a ready-made message.
Reply request(std::string_view method, std::string_view path,
              const std::optional<std::string>& body, Auth auth);

// The User-Agent header line that every call to the service carries.
std::string userAgentHeader();
