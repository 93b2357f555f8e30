#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define JSON_BLOCKS_AVX2 1
#endif
#if defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#define JSON_BLOCKS_NEON 1
#elif defined(JSON_BLOCKS_NEON_SHIM)
// NEON's intrinsics carried out with the build machine's own (SIMDe), so
// that the fuzz target compares the NEON scan with the others natively.
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/arm/neon.h>
#define JSON_BLOCKS_NEON 1
#endif

// The bytes of JSON text that matter for its structure, found 64 at a time:
// one bit per byte (bit i for byte i of the block) for each class, in two
// halves, as a block inside a string needs only the first. Four ways
// compute the same masks: AVX2, 32 bytes per instruction, where the
// processor has it; SSE2, sixteen bytes per instruction (part of every
// x86-64); NEON, sixteen bytes per instruction (part of every arm64); and a
// portable one, eight bytes in a 64-bit word.
namespace json::blocks {

inline constexpr unsigned kSize = 64;

struct Classes {
  std::uint64_t quote = 0;      // "
  std::uint64_t backslash = 0;  // backslash
  std::uint64_t control = 0;    // below 0x20
  std::uint64_t space = 0;      // space (tab, line feed and return are control bytes)
  std::uint64_t bracket = 0;    // { [ } ]
  std::uint64_t comma = 0;      // ,
  std::uint64_t colon = 0;      // :
};

// Which computes the masks.
enum class Scan {
  Fast,      // the widest this processor runs: AVX2, else as Sse2; NEON on arm64
  Sse2,      // SSE2 where the compiler targets it, else the portable scan
  Neon,      // NEON where it is compiled in, else the portable scan
  Portable,  // 64-bit words only
};

namespace portable {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// The high bit of each byte of `w` below `c` (c at most 0x80), exact for
// every byte: the low seven bits never carry into the next byte.
inline std::uint64_t below(std::uint64_t w, unsigned char c) {
  return ~(((w & kLow7) + kOnes * (0x80 - c)) | w) & kHighs;
}
inline std::uint64_t equal(std::uint64_t w, unsigned char c) { return below(w ^ (kOnes * c), 1); }

// The high bits of the eight bytes gathered into bits 0 to 7.
inline std::uint64_t gather(std::uint64_t m) { return ((m >> 7) * 0x0102040810204080ULL) >> 56; }

// Quotes, backslashes and control bytes: all a block inside a string needs.
inline void classifyStrings(const char* p, Classes& c) {
  for (unsigned k = 0; k < kSize / 8; ++k) {
    std::uint64_t w;
    std::memcpy(&w, p + 8 * k, sizeof w);
    const unsigned shift = 8 * k;
    c.quote |= gather(equal(w, '"')) << shift;
    c.backslash |= gather(equal(w, '\\')) << shift;
    c.control |= gather(below(w, 0x20)) << shift;
  }
}

// Brackets, commas, colons and spaces.
inline void classifyStructure(const char* p, Classes& c) {
  for (unsigned k = 0; k < kSize / 8; ++k) {
    std::uint64_t w;
    std::memcpy(&w, p + 8 * k, sizeof w);
    const std::uint64_t lower = w | (kOnes * 0x20);  // [ and ] as { and }
    const unsigned shift = 8 * k;
    c.space |= gather(equal(w, ' ')) << shift;
    c.bracket |= gather(equal(lower, '{') | equal(lower, '}')) << shift;
    c.comma |= gather(equal(w, ',')) << shift;
    c.colon |= gather(equal(w, ':')) << shift;
  }
}

}  // namespace portable

#if defined(__SSE2__)
namespace sse2 {

inline std::uint64_t bits(__m128i m, unsigned k) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << (16 * k);
}

inline void classifyStrings(const char* p, Classes& c) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  for (unsigned k = 0; k < kSize / 16; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    c.quote |= bits(_mm_cmpeq_epi8(v, quote), k);
    c.backslash |= bits(_mm_cmpeq_epi8(v, backslash), k);
    c.control |= bits(_mm_cmpeq_epi8(_mm_min_epu8(v, lastControl), v), k);
  }
}

inline void classifyStructure(const char* p, Classes& c) {
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i case20 = _mm_set1_epi8(0x20);
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i colon = _mm_set1_epi8(':');
  for (unsigned k = 0; k < kSize / 16; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i lower = _mm_or_si128(v, case20);  // [ and ] as { and }
    c.space |= bits(_mm_cmpeq_epi8(v, space), k);
    c.bracket |= bits(_mm_or_si128(_mm_cmpeq_epi8(lower, open), _mm_cmpeq_epi8(lower, close)), k);
    c.comma |= bits(_mm_cmpeq_epi8(v, comma), k);
    c.colon |= bits(_mm_cmpeq_epi8(v, colon), k);
  }
}

}  // namespace sse2
#endif

#if defined(JSON_BLOCKS_NEON)
namespace neon {

// The 64 bytes as four vectors, byte 4j+k of the block in lane j of the
// k-th (a de-interleaving load), so that three shift-and-inserts and a
// narrowing shift gather the four comparisons' lanes into one bit per byte
// in the block's order: NEON has no instruction that gathers the high bits
// of one vector as SSE2's movemask does.
inline uint8x16x4_t load(const char* p) { return vld4q_u8(reinterpret_cast<const uint8_t*>(p)); }

inline std::uint64_t bits(uint8x16_t m0, uint8x16_t m1, uint8x16_t m2, uint8x16_t m3) {
  const uint8x16_t m01 = vsriq_n_u8(m1, m0, 1);  // bit 7: byte 4j+1, bits 6-0: 4j
  const uint8x16_t m23 = vsriq_n_u8(m3, m2, 1);  // the same for 4j+3 and 4j+2
  const uint8x16_t m = vsriq_n_u8(m23, m01, 2);  // bits 7-4: 4j+3 to 4j, 3-0: 4j
  const uint8x16_t both = vsriq_n_u8(m, m, 4);   // each half: bytes 4j+3 to 4j
  const uint8x8_t packed = vshrn_n_u16(vreinterpretq_u16_u8(both), 4);  // two halves a byte
  return vget_lane_u64(vreinterpret_u64_u8(packed), 0);
}

inline std::uint64_t equal(const uint8x16x4_t& v, uint8_t c) {
  const uint8x16_t k = vdupq_n_u8(c);
  return bits(vceqq_u8(v.val[0], k), vceqq_u8(v.val[1], k), vceqq_u8(v.val[2], k),
              vceqq_u8(v.val[3], k));
}

inline void classifyStrings(const char* p, Classes& c) {
  const uint8x16x4_t v = load(p);
  const uint8x16_t space = vdupq_n_u8(0x20);
  c.quote |= equal(v, '"');
  c.backslash |= equal(v, '\\');
  c.control |= bits(vcltq_u8(v.val[0], space), vcltq_u8(v.val[1], space), vcltq_u8(v.val[2], space),
                    vcltq_u8(v.val[3], space));
}

inline void classifyStructure(const char* p, Classes& c) {
  const uint8x16x4_t v = load(p);
  const uint8x16_t case20 = vdupq_n_u8(0x20);
  const uint8x16_t open = vdupq_n_u8('{');
  const uint8x16_t close = vdupq_n_u8('}');
  uint8x16_t brackets[4];
  for (unsigned k = 0; k < 4; ++k) {
    const uint8x16_t lower = vorrq_u8(v.val[k], case20);  // [ and ] as { and }
    brackets[k] = vorrq_u8(vceqq_u8(lower, open), vceqq_u8(lower, close));
  }
  c.space |= equal(v, ' ');
  c.bracket |= bits(brackets[0], brackets[1], brackets[2], brackets[3]);
  c.comma |= equal(v, ',');
  c.colon |= equal(v, ':');
}

}  // namespace neon
#endif

#if defined(JSON_BLOCKS_AVX2)
// Compiled for AVX2 whatever the compiler targets, so only to be run once
// the processor is known to have it (hasAvx2), from code compiled for it.
namespace avx2 {

[[gnu::target("avx2")]] inline std::uint64_t bits(__m256i m, unsigned k) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(m))) << (32 * k);
}

[[gnu::target("avx2")]] inline void classifyStrings(const char* p, Classes& c) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i lastControl = _mm256_set1_epi8(0x1F);
  for (unsigned k = 0; k < kSize / 32; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    c.quote |= bits(_mm256_cmpeq_epi8(v, quote), k);
    c.backslash |= bits(_mm256_cmpeq_epi8(v, backslash), k);
    c.control |= bits(_mm256_cmpeq_epi8(_mm256_min_epu8(v, lastControl), v), k);
  }
}

[[gnu::target("avx2")]] inline void classifyStructure(const char* p, Classes& c) {
  const __m256i space = _mm256_set1_epi8(' ');
  const __m256i case20 = _mm256_set1_epi8(0x20);
  const __m256i open = _mm256_set1_epi8('{');
  const __m256i close = _mm256_set1_epi8('}');
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i colon = _mm256_set1_epi8(':');
  for (unsigned k = 0; k < kSize / 32; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    const __m256i lower = _mm256_or_si256(v, case20);  // [ and ] as { and }
    c.space |= bits(_mm256_cmpeq_epi8(v, space), k);
    c.bracket |=
        bits(_mm256_or_si256(_mm256_cmpeq_epi8(lower, open), _mm256_cmpeq_epi8(lower, close)), k);
    c.comma |= bits(_mm256_cmpeq_epi8(v, comma), k);
    c.colon |= bits(_mm256_cmpeq_epi8(v, colon), k);
  }
}

}  // namespace avx2

// A prefix XOR by one carry-less multiplication by all ones: bit i of the
// result is the XOR of bits 0 to i. Only for code compiled for PCLMUL.
[[gnu::target("pclmul")]] inline std::uint64_t prefixXorClmul(std::uint64_t x) {
  const __m128i product =
      _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)), _mm_set1_epi8(-1), 0);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}
#endif

// Whether this processor (and its system) runs AVX2, carry-less
// multiplication and the bit manipulation instructions (BMI1 and BMI2),
// which every processor with AVX2 has in practice.
inline bool hasAvx2() {
#if defined(JSON_BLOCKS_AVX2)
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") &&
                          __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  return has;
#else
  return false;
#endif
}

}  // namespace json::blocks
