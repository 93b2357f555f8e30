#pragma once

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

// The environment and header names as the transport reads them.
namespace http {

// The variable `name`, with the empty value counting as unset, as libcurl
// counts it.
inline const char* environmentValue(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// `s` with ASCII letters in lower case: schemes, hosts and header names
// compare so.
inline std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace http
