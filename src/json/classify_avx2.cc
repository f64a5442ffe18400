// The AVX2 kernel: two 32-byte lanes. Only the functions marked with an AVX2
// target attribute hold AVX2 instructions (the file is compiled for the
// baseline like every other), and they run only where the processor reports
// AVX2, and the carry-less multiply and BMI that its index uses.
#include "json/block_classifier.h"
#include "json/block_index.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>

namespace {

// White space by a lookup on the low nibble: each entry is the one white
// space byte with that low nibble (0 where there is none), so a byte is white
// space when it equals its entry. Bytes at or above 0x80 look up 0.
constexpr char kSpaceByLowNibble[16] = {' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0};

__attribute__((target("avx2"), always_inline)) inline uint64_t laneBitsAvx2(__m256i hit, int lane) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hit))) << (32 * lane);
}

// Inlined into the kernel's index, which is compiled for its instruction
// set; marked always_inline, it would be inlined into the index's template
// first, which is not.
struct MasksAvx2 {
  __attribute__((target("avx2"))) BlockMasks operator()(const char* block) const {
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i spaceTable =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kSpaceByLowNibble)));
    const __m256i below = _mm256_set1_epi8(0x1F);
    BlockMasks m{};
    for (int lane = 0; lane < 2; ++lane) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * lane));
      m.quote |= laneBitsAvx2(_mm256_cmpeq_epi8(v, quote), lane);
      m.backslash |= laneBitsAvx2(_mm256_cmpeq_epi8(v, backslash), lane);
      m.space |= laneBitsAvx2(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(spaceTable, v), v), lane);
      m.control |= laneBitsAvx2(_mm256_cmpeq_epi8(_mm256_min_epu8(v, below), v), lane);
      m.high |= laneBitsAvx2(v, lane);
    }
    return m;
  }
};

}  // namespace

__attribute__((target("avx2"))) void classifyAvx2(const char* blocks, size_t count, BlockMasks* out) {
  for (size_t i = 0; i < count; ++i) out[i] = MasksAvx2{}(blocks + 64 * i);
}

__attribute__((target("avx2,bmi,pclmul"))) void indexAvx2(const char* blocks, size_t count, uint64_t lastValid,
                                                           BlockCarry& carry, IndexSlot* out) {
  indexBlocks(blocks, count, lastValid, carry, out, MasksAvx2{}, ClmulPrefixXor{});
}

__attribute__((target("avx2"))) size_t countLineFeedsAvx2(const char* from, const char* to) {
  const __m256i lineFeed = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  size_t n = 0;
  const char* p = from;
  while (to - p >= 32) {
    // Each byte of the sum counts up to 255 hits before the bytes are added up.
    size_t rounds = std::min<size_t>(static_cast<size_t>(to - p) / 32, 255);
    __m256i sum = zero;
    for (size_t i = 0; i < rounds; ++i, p += 32) {
      __m256i hit = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), lineFeed);
      sum = _mm256_sub_epi8(sum, hit);
    }
    __m256i quarters = _mm256_sad_epu8(sum, zero);
    n += static_cast<size_t>(_mm256_extract_epi64(quarters, 0) + _mm256_extract_epi64(quarters, 1) +
                             _mm256_extract_epi64(quarters, 2) + _mm256_extract_epi64(quarters, 3));
  }
  return n + countLineFeedsScalar(p, to);
}

#endif
