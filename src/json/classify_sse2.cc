// The x86-64 baseline kernel: four 16-byte lanes.
#include "json/block_classifier.h"

#if defined(__x86_64__)
#include <emmintrin.h>


namespace {

struct MasksSse2 {
  BlockMasks operator()(const char* block) const {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i below = _mm_set1_epi8(0x1F);
    BlockMasks m{};
    for (int lane = 0; lane < 4; ++lane) {
      // The unaligned load lets a block start at any address.
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * lane));
      auto bits = [lane](__m128i hit) {
        // Widened to 64 bits before the shift, because lane 3 moves its 16 bits up by 48, past the
        // end of a 32-bit value.
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(hit)) & 0xFFFF) << (16 * lane);
      };
      m.quote |= bits(_mm_cmpeq_epi8(v, quote));
      m.backslash |= bits(_mm_cmpeq_epi8(v, backslash));
      m.space |= bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, lineFeed), _mm_cmpeq_epi8(v, carriageReturn))));
      // SSE2 compares bytes for order only as signed, so the unsigned minimum stands in: 0x09
      // stays 0x09 and matches, while 0x80 becomes 0x1F and does not.
      m.control |= bits(_mm_cmpeq_epi8(_mm_min_epu8(v, below), v));
      // No compare needed: movemask collects each byte's top bit, which is set exactly from 0x80
      // up.
      m.high |= bits(v);
    }
    return m;
  }
};

}  // namespace

void classifySse2(const char* blocks, size_t count, BlockMasks* out) {
  for (size_t i = 0; i < count; ++i) out[i] = MasksSse2{}(blocks + 64 * i);
}

#endif
