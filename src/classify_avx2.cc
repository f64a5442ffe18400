// The AVX2 kernel: two 32-byte lanes. Compiled with -mavx2 on its own, and
// called only where the processor reports AVX2.
#include "block_classifier.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

// Structural characters and white space by a lookup on each nibble: a byte
// is in a class when the entries for its low and its high nibble share the
// class's bit. Bits 0-2: ',' (2C), ':' (3A), brackets and braces (5B 5D 7B
// 7D); bits 3-4: ' ' (20), '\t' '\n' '\r' (09 0A 0D). Bytes at or above 0x80
// look up 0 in the low table, as the shuffle gives 0 for them.
constexpr char kLow[16] = {8, 0, 0, 0, 0, 0, 0, 0, 0, 16, 2 | 16, 4, 1, 4 | 16, 0, 0};
constexpr char kHigh[16] = {16, 0, 1 | 8, 2, 0, 4, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

void classifyAvx2(const char* blocks, size_t count, BlockMasks* out) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kLow)));
  const __m256i high = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kHigh)));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i structuralBits = _mm256_set1_epi8(0x07);
  const __m256i spaceBits = _mm256_set1_epi8(0x18);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i below = _mm256_set1_epi8(0x1F);
  for (size_t i = 0; i < count; ++i) {
    const char* block = blocks + 64 * i;
    BlockMasks m{};
    for (int lane = 0; lane < 2; ++lane) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * lane));
      auto bits = [lane](__m256i hit) {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hit))) << (32 * lane);
      };
      __m256i classes = _mm256_and_si256(
          _mm256_shuffle_epi8(low, v),
          _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
      m.quote |= bits(_mm256_cmpeq_epi8(v, quote));
      m.backslash |= bits(_mm256_cmpeq_epi8(v, backslash));
      // Set where the class bits are clear; inverted below.
      m.structural |= bits(_mm256_cmpeq_epi8(_mm256_and_si256(classes, structuralBits), zero));
      m.space |= bits(_mm256_cmpeq_epi8(_mm256_and_si256(classes, spaceBits), zero));
      m.control |= bits(_mm256_cmpeq_epi8(_mm256_min_epu8(v, below), v));
      m.high |= bits(v);
    }
    m.structural = ~m.structural;
    m.space = ~m.space;
    out[i] = m;
  }
}

#endif
