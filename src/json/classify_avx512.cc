// The AVX-512 kernel: a block is one 64-byte vector, and each class one
// compare straight into a 64-bit mask. As with AVX2, only the functions
// marked with a target attribute hold its instructions, and they run only
// where the processor reports AVX-512 F and BW, the carry-less multiply and
// BMI.
#include "json/block_classifier.h"
#include "json/block_index.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

// White space by a lookup on the low nibble, as in the AVX2 kernel: a byte
// is white space when it equals its entry; bytes at or above 0x80 look up 0.
// The lookup is within each 16-byte lane, so the table is there four times.
alignas(64) constexpr char kSpaceByLowNibble[64] = {
    ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0,
    ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0,
    ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0,
    ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0,
};

// Inlined into the kernel's index, as the AVX2 kernel's masks are.
struct MasksAvx512 {
  __attribute__((target("avx512f,avx512bw"))) BlockMasks operator()(const char* block) const {
    const __m512i spaceTable = _mm512_load_si512(kSpaceByLowNibble);
    __m512i v = _mm512_loadu_si512(block);
    BlockMasks m;
    m.quote = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('"'));
    m.backslash = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\\'));
    m.space = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(spaceTable, v), v);
    m.control = _mm512_cmple_epu8_mask(v, _mm512_set1_epi8(0x1F));
    m.high = _mm512_movepi8_mask(v);
    return m;
  }
};

}  // namespace

__attribute__((target("avx512f,avx512bw"))) void classifyAvx512(const char* blocks, size_t count, BlockMasks* out) {
  for (size_t i = 0; i < count; ++i) out[i] = MasksAvx512{}(blocks + 64 * i);
}

__attribute__((target("avx512f,avx512bw,bmi,pclmul"))) void indexAvx512(const char* blocks, size_t count,
                                                                      uint64_t lastValid, BlockCarry& carry,
                                                                      IndexSlot* out) {
  indexBlocks(blocks, count, lastValid, carry, out, MasksAvx512{}, ClmulPrefixXor{});
}

__attribute__((target("avx512f,avx512bw,popcnt"))) size_t countLineFeedsAvx512(const char* from, const char* to) {
  const __m512i lineFeed = _mm512_set1_epi8('\n');
  size_t n = 0;
  const char* p = from;
  for (; to - p >= 64; p += 64) {
    n += static_cast<size_t>(__builtin_popcountll(_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), lineFeed)));
  }
  if (to > p) {
    // The last bytes through a masked load, which reads none past `to`.
    __mmask64 rest = _cvtu64_mask64(~uint64_t{0} >> (64 - (to - p)));
    __mmask64 hits = _mm512_mask_cmpeq_epi8_mask(rest, _mm512_maskz_loadu_epi8(rest, p), lineFeed);
    n += static_cast<size_t>(__builtin_popcountll(hits));
  }
  return n;
}

#endif
