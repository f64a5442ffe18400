// The AVX2 kernel: two 32-byte lanes. Compiled with -mavx2 on its own, and
// called only where the processor reports AVX2.
#include "block_classifier.h"

#if defined(__x86_64__)
#include <immintrin.h>

void classifyAvx2(const char* blocks, size_t count, BlockMasks* out) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i openBrace = _mm256_set1_epi8('{');   // '[' too, with bit 5 set
  const __m256i closeBrace = _mm256_set1_epi8('}');  // ']' too, with bit 5 set
  const __m256i bit5 = _mm256_set1_epi8(0x20);
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i colon = _mm256_set1_epi8(':');
  const __m256i blank = _mm256_set1_epi8(' ');
  const __m256i tab = _mm256_set1_epi8('\t');
  const __m256i lineFeed = _mm256_set1_epi8('\n');
  const __m256i carriageReturn = _mm256_set1_epi8('\r');
  const __m256i below = _mm256_set1_epi8(0x1F);
  for (size_t i = 0; i < count; ++i) {
    const char* block = blocks + 64 * i;
    BlockMasks m{};
    for (int lane = 0; lane < 2; ++lane) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * lane));
      auto bits = [lane](__m256i hit) {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hit))) << (32 * lane);
      };
      __m256i folded = _mm256_or_si256(v, bit5);
      m.quote |= bits(_mm256_cmpeq_epi8(v, quote));
      m.backslash |= bits(_mm256_cmpeq_epi8(v, backslash));
      m.structural |= bits(_mm256_or_si256(
          _mm256_or_si256(_mm256_cmpeq_epi8(folded, openBrace), _mm256_cmpeq_epi8(folded, closeBrace)),
          _mm256_or_si256(_mm256_cmpeq_epi8(v, comma), _mm256_cmpeq_epi8(v, colon))));
      m.space |= bits(_mm256_or_si256(
          _mm256_or_si256(_mm256_cmpeq_epi8(v, blank), _mm256_cmpeq_epi8(v, tab)),
          _mm256_or_si256(_mm256_cmpeq_epi8(v, lineFeed), _mm256_cmpeq_epi8(v, carriageReturn))));
      m.control |= bits(_mm256_cmpeq_epi8(_mm256_min_epu8(v, below), v));
      m.high |= bits(v);
    }
    out[i] = m;
  }
}

#endif
