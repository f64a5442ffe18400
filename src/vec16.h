// Sixteen bytes at a time, for the byte scans outside the block classifier:
// SSE2 on x86-64, NEON on AArch64 (both part of every such processor). Where
// neither is there GRANTSMITH_VEC16 is not defined, and the scans keep their
// portable loops.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define GRANTSMITH_VEC16 1
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define GRANTSMITH_VEC16 1
#endif

#if defined(GRANTSMITH_VEC16)

// Sixteen bytes; as the result of a test, each byte is all ones where the
// test holds and zero where not. Zero bytes for a tally start.
#if defined(__SSE2__)
using Bytes16 = __m128i;
#else
using Bytes16 = uint8x16_t;
#endif

// A test's bytes as a mask of kMaskBitsPerByte bits each, byte k at bit
// k * kMaskBitsPerByte: the first byte found is the mask's trailing zeros
// over kMaskBitsPerByte. SSE2 gathers one bit a byte in one instruction;
// NEON has no such gather, and narrowing each byte to 4 bits is its
// shortest way.
#if defined(__SSE2__)
inline constexpr unsigned kMaskBitsPerByte = 1;
#else
inline constexpr unsigned kMaskBitsPerByte = 4;
#endif

#if defined(__SSE2__)

inline Bytes16 load16(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline Bytes16 zero16() { return _mm_setzero_si128(); }
inline Bytes16 equal16(Bytes16 v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
// Bytes below c compared as signed: for c from 0 to 0x7F, the bytes below c
// and every byte at or above 0x80.
inline Bytes16 belowSigned16(Bytes16 v, char c) { return _mm_cmplt_epi8(v, _mm_set1_epi8(c)); }
inline Bytes16 either16(Bytes16 a, Bytes16 b) { return _mm_or_si128(a, b); }
inline Bytes16 both16(Bytes16 a, Bytes16 b) { return _mm_and_si128(a, b); }
inline uint64_t mask16(Bytes16 test) { return static_cast<unsigned>(_mm_movemask_epi8(test)); }
// A tally of tests, per byte: tally16 adds a test's hits (one per byte that
// holds), tallied16 sums them; each byte counts up to 255 tests before it
// wraps.
inline Bytes16 tally16(Bytes16 tally, Bytes16 test) { return _mm_sub_epi8(tally, test); }
inline uint64_t tallied16(Bytes16 tally) {
  __m128i halves = _mm_sad_epu8(tally, _mm_setzero_si128());
  return static_cast<uint64_t>(_mm_cvtsi128_si64(halves)) +
         static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
}

#else

inline Bytes16 load16(const char* at) { return vld1q_u8(reinterpret_cast<const uint8_t*>(at)); }
inline Bytes16 zero16() { return vdupq_n_u8(0); }
inline Bytes16 equal16(Bytes16 v, char c) { return vceqq_u8(v, vdupq_n_u8(static_cast<uint8_t>(c))); }
inline Bytes16 belowSigned16(Bytes16 v, char c) {
  return vcltq_s8(vreinterpretq_s8_u8(v), vdupq_n_s8(static_cast<int8_t>(c)));
}
inline Bytes16 either16(Bytes16 a, Bytes16 b) { return vorrq_u8(a, b); }
inline Bytes16 both16(Bytes16 a, Bytes16 b) { return vandq_u8(a, b); }
inline uint64_t mask16(Bytes16 test) {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(test), 4)), 0);
}
inline Bytes16 tally16(Bytes16 tally, Bytes16 test) { return vsubq_u8(tally, test); }
inline uint64_t tallied16(Bytes16 tally) { return vaddlvq_u8(tally); }

#endif

#endif  // GRANTSMITH_VEC16
