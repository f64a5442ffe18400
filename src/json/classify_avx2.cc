// The AVX2 kernel: two 32-byte lanes. Only the functions marked __attribute__((target("avx2"))) hold
// AVX2 instructions (the file is compiled for the baseline like every other),
// and they run only where the processor reports AVX2.
#include "json/block_classifier.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

// White space by a lookup on the low nibble: each entry is the one white
// space byte with that low nibble (0 where there is none), so a byte is white
// space when it equals its entry. Bytes at or above 0x80 look up 0.
constexpr char kSpaceByLowNibble[16] = {' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0};

__attribute__((target("avx2"))) uint64_t laneBitsAvx2(__m256i hit, int lane) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hit))) << (32 * lane);
}

}  // namespace

__attribute__((target("avx2"))) void classifyAvx2(const char* blocks, size_t count, BlockMasks* out) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i spaceTable =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kSpaceByLowNibble)));
  const __m256i below = _mm256_set1_epi8(0x1F);
  for (size_t i = 0; i < count; ++i) {
    const char* block = blocks + 64 * i;
    BlockMasks m{};
    for (int lane = 0; lane < 2; ++lane) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * lane));
      m.quote |= laneBitsAvx2(_mm256_cmpeq_epi8(v, quote), lane);
      m.backslash |= laneBitsAvx2(_mm256_cmpeq_epi8(v, backslash), lane);
      m.space |= laneBitsAvx2(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(spaceTable, v), v), lane);
      m.control |= laneBitsAvx2(_mm256_cmpeq_epi8(_mm256_min_epu8(v, below), v), lane);
      m.high |= laneBitsAvx2(v, lane);
    }
    out[i] = m;
  }
}

#endif
