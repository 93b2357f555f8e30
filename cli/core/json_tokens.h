#pragma once

#include <cstddef>

// The small pieces of JSON's grammar that every reader of JSON text checks
// the same way.
namespace json {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length of the escape whose backslash is at `p` (2, or 6 for \uXXXX),
// reading no further than `end`; 0 when JSON allows no such escape.
inline std::size_t escapeLength(const char* p, const char* end) {
  if (end - p < 2) return 0;
  switch (p[1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return 2;
    case 'u':
      return end - p >= 6 && isHex(p[2]) && isHex(p[3]) && isHex(p[4]) && isHex(p[5]) ? 6 : 0;
    default:
      return 0;
  }
}

}  // namespace json
