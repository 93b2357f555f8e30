// Properties of the text forms: %q reads back to its input, and every
// double prints in a form that reads back to the same value.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/text.h"
#include "core/utf8.h"

namespace {

// Accepts hex digits in either case and aborts on anything else, so any non-hex byte after an
// escape fails the run.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  std::abort();  // %q wrote something that is not hex
}

// Reads exactly `digits` hex digits from position `i` and moves `i` past them. It aborts if the
// text ends first, so "\x4" at the end fails.
std::uint32_t hexValue(std::string_view q, std::size_t& i, int digits) {
  std::uint32_t v = 0;
  for (int k = 0; k < digits; ++k) {
    if (i >= q.size()) std::abort();
    v = v * 16 + static_cast<std::uint32_t>(hexDigit(q[i++]));
  }
  return v;
}

// Reads a %q form back into the bytes it stands for.
std::string unquote(std::string_view q) {
  // The form must be quoted at both ends. Only the inside is decoded.
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') std::abort();
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < q.size();) {
    const char c = q[i++];
    // A bare quote inside would end the literal early, so %q must escape it.
    if (c == '"') std::abort();  // an unescaped quote inside
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i >= q.size()) std::abort();
    switch (q[i++]) {
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'x':
        out += static_cast<char>(hexValue(q, i, 2));
        break;
      case 'u':
        utf8::append(out, hexValue(q, i, 4));
        break;
      case 'U':
        utf8::append(out, hexValue(q, i, 8));
        break;
      default:
        std::abort();
    }
  }
  return out;
}

void checkNumber(double d) {
  const std::string s = text::formatNumber(d);
  if (std::isnan(d)) {
    if (s != "NaN") std::abort();
    return;
  }
  if (std::isinf(d)) {
    if (s != (d > 0 ? "+Inf" : "-Inf")) std::abort();
    return;
  }
  char* end = nullptr;
  const double back = std::strtod(s.c_str(), &end);
  // The whole string must be consumed. The sign is compared separately because -0.0 == 0.0
  // compares equal.
  if (*end != '\0' || back != d || std::signbit(back) != std::signbit(d)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (unquote(text::quote(input)) != input) std::abort();
  // The first eight bytes are taken as a double's bits, so every pattern is reached, including
  // NaNs and subnormals.
  if (size >= sizeof(double)) {
    double d;
    std::memcpy(&d, data, sizeof d);
    checkNumber(d);
  }
  // Their results are not checked. The calls only run these functions on arbitrary bytes.
  text::trim(input);
  text::runeCount(input);
  return 0;
}
