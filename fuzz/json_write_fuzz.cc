// Properties of the JSON writer's strings: the literal is valid UTF-8 with
// no raw control character (C0, DEL, C1) and none of < > & U+2028 U+2029,
// and reading it back gives the input with every byte that is not UTF-8 as
// U+FFFD.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json_write.h"
#include "core/utf8.h"

namespace {

std::string repaired(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const utf8::Rune r = utf8::decode(s, i);
    utf8::append(out, r.code);
    i += r.size;
  }
  return out;
}

std::uint32_t hex4(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) std::abort();
  std::uint32_t v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    const char c = s[k];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) std::abort();  // the writer uses lower-case hex
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

// Reads a JSON string literal as the writer produces it.
std::string unquote(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') std::abort();
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < q.size();) {
    const unsigned char c = static_cast<unsigned char>(q[i++]);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '&') std::abort();
    if (c == 0xC2 && i < q.size() && static_cast<unsigned char>(q[i]) < 0xA0) std::abort();  // C1
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    if (i >= q.size()) std::abort();
    switch (q[i++]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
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
      case 'u': {
        std::uint32_t cp = hex4(q, i);
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {  // a pair stands for one character
          if (i + 6 > q.size() || q[i] != '\\' || q[i + 1] != 'u') std::abort();
          const std::uint32_t low = hex4(q, i + 2);
          if (low < 0xDC00 || low > 0xDFFF) std::abort();
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        utf8::append(out, cp);
        break;
      }
      default:
        std::abort();
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string literal = json::quote(input);
  if (!utf8::isValid(literal)) std::abort();
  if (literal.find("\u2028") != std::string::npos || literal.find("\u2029") != std::string::npos)
    std::abort();
  if (unquote(literal) != repaired(input)) std::abort();
  return 0;
}
