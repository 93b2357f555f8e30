#pragma once

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/swar.h"

// Runs of string text that the program writes as they stand. The strings it
// writes (its own, and those of raw values it passes on) escape the quote,
// the backslash, control bytes and DEL, and <, > and & so that no text can
// close an HTML script element; bytes above ASCII are checked for valid
// UTF-8 and for the characters it escapes. Every other byte is copied, and
// most text is nothing else, so the writer and the walker behind
// Writer::raw find the next byte to look at sixteen bytes at a time.
namespace json {

// Whether a string written by the program looks at byte `c`.
inline constexpr std::array<bool, 256> kLooksAt = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x7F; c < 0x100; ++c) t[c] = true;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = true;
  return t;
}();

// The first byte from `p` on, before `end`, that kLooksAt marks; `end` if
// none. Eight bytes at a time in a 64-bit word, then byte by byte.
inline const char* skipPlainWords(const char* p, const char* end) {
  for (; end - p >= static_cast<std::ptrdiff_t>(swar::kBlock); p += swar::kBlock) {
    const std::uint64_t w = swar::load(p);
    const swar::Mask m = swar::bytesBelow(w, 0x20) | swar::bytesAboveAscii(w) |
                         swar::bytesEqual(w, 0x7F) | swar::bytesEqual(w, '"') |
                         swar::bytesEqual(w, '\\') | swar::bytesEqual(w, '<') |
                         swar::bytesEqual(w, '>') | swar::bytesEqual(w, '&');
    if (m != 0) return p + swar::firstByte(m);
  }
  while (p != end && !kLooksAt[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// The same, sixteen bytes at a time with SSE2 (part of every x86-64).
// Measured in json_write_bench against byte by byte: a history of 2 kB
// messages written 2.6 times as fast, a 1 MiB text with a line end every
// 80 bytes 5 times.
inline const char* skipPlain(const char* p, const char* end) {
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A signed compare: bytes from 0x80 up are negative, so below 0x20 too.
    __m128i m = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    for (const char c : {'\x7F', '"', '\\', '<', '>', '&'}) {
      m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
    }
    if (const int bits = _mm_movemask_epi8(m); bits != 0) return p + __builtin_ctz(bits);
  }
#endif
  return skipPlainWords(p, end);
}

}  // namespace json
