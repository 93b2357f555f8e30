#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Scanning text eight bytes at a time in one 64-bit word. A mask has the
// high bit set in each byte that matches; only the lowest set bit of a mask
// (or of several masks or'ed together) may be trusted, as higher ones may be
// false hits caused by a borrow.
namespace swar {

using Mask = std::uint64_t;
inline constexpr std::size_t kBlock = 8;
inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// The eight bytes at `p`, whatever their alignment.
inline std::uint64_t load(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Bytes of `w` equal to `c`.
inline Mask bytesEqual(std::uint64_t w, unsigned char c) {
  const std::uint64_t x = w ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighs;
}

// Bytes of `w` below `c` (c at most 0x80).
inline Mask bytesBelow(std::uint64_t w, unsigned char c) { return (w - kOnes * c) & ~w & kHighs; }

// Bytes of `w` beyond ASCII.
inline Mask bytesAboveAscii(std::uint64_t w) { return w & kHighs; }

// The index of the lowest byte set in a non-zero mask.
inline unsigned firstByte(Mask m) { return static_cast<unsigned>(__builtin_ctzll(m)) >> 3; }

}  // namespace swar
