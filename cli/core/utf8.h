#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 decoding with one rule for damaged text everywhere: a byte that does
// not start a well-formed, shortest-form sequence of a scalar value is taken
// on its own, as one invalid character.
namespace utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// One decoded character and the number of bytes it took.
struct Rune {
  char32_t code = kReplacement;  // kReplacement when not valid
  std::size_t size = 1;          // at least 1 when any byte was left
  bool valid = false;
};

// The character that starts at s[i] (i < s.size()).
inline Rune decode(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char b0 = at(0);
  if (b0 < 0x80) return {b0, 1, true};
  const std::size_t left = s.size() - i;
  // The second byte's range depends on the first: it rules out overlong
  // forms, surrogates and values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  std::size_t size = 0;
  char32_t code = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2;
    code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3;
    code = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4;
    code = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {};
  }
  if (left < size) return {};
  if (at(1) < lo || at(1) > hi) return {};
  code = (code << 6) | (at(1) & 0x3F);
  for (std::size_t k = 2; k < size; ++k) {
    if (at(k) < 0x80 || at(k) > 0xBF) return {};
    code = (code << 6) | (at(k) & 0x3F);
  }
  return {code, size, true};
}

// The character that ends at s[end - 1] (end > 0).
inline Rune decodeLast(std::string_view s, std::size_t end) {
  const unsigned char last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return {last, 1, true};
  std::size_t start = end - 1;
  const std::size_t limit = end >= 4 ? end - 4 : 0;
  while (start > limit && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  const Rune r = decode(s.substr(0, end), start);
  if (!r.valid || start + r.size != end) return {};
  return r;
}

// True when every byte of `s` is part of a well-formed character.
inline bool isValid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Rune r = decode(s, i);
    if (!r.valid) return false;
    i += r.size;
  }
  return true;
}

// Appends the UTF-8 form of a scalar value.
inline void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace utf8
