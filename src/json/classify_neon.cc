// The AArch64 kernel: four 16-byte lanes. NEON is part of every AArch64
// processor, so it needs no check.
#include "json/block_classifier.h"

#if defined(__aarch64__)
#include <arm_neon.h>


namespace {

// White space by a lookup on the low nibble: each entry is the one white
// space byte with that low nibble (0 where there is none), so a byte is white
// space when it equals its entry.
constexpr uint8_t kSpaceByLowNibble[16] = {' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0};

// One bit per byte from four lanes of all-ones or zero bytes: each byte keeps
// its weight within its group of eight, and three rounds of pairwise adds
// sum each group into one byte, lane 0's in the lowest.
uint64_t maskOf(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  const uint8x16_t weight = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t ab = vpaddq_u8(vandq_u8(a, weight), vandq_u8(b, weight));
  uint8x16_t cd = vpaddq_u8(vandq_u8(c, weight), vandq_u8(d, weight));
  uint8x16_t abcd = vpaddq_u8(ab, cd);
  abcd = vpaddq_u8(abcd, abcd);
  return vgetq_lane_u64(vreinterpretq_u64_u8(abcd), 0);
}

struct MasksNeon {
  BlockMasks operator()(const char* at) const {
    const uint8x16_t quote = vdupq_n_u8('"');
    const uint8x16_t backslash = vdupq_n_u8('\\');
    const uint8x16_t spaceTable = vld1q_u8(kSpaceByLowNibble);
    const uint8x16_t nibble = vdupq_n_u8(0x0F);
    const uint8x16_t controlEnd = vdupq_n_u8(0x20);
    const uint8x16_t highStart = vdupq_n_u8(0x80);
    const uint8_t* block = reinterpret_cast<const uint8_t*>(at);
    uint8x16_t v[4];
    for (int lane = 0; lane < 4; ++lane) v[lane] = vld1q_u8(block + 16 * lane);
    auto classify = [&v](auto hit) { return maskOf(hit(v[0]), hit(v[1]), hit(v[2]), hit(v[3])); };
    BlockMasks m;
    m.quote = classify([&](uint8x16_t x) { return vceqq_u8(x, quote); });
    m.backslash = classify([&](uint8x16_t x) { return vceqq_u8(x, backslash); });
    m.space = classify([&](uint8x16_t x) { return vceqq_u8(vqtbl1q_u8(spaceTable, vandq_u8(x, nibble)), x); });
    m.control = classify([&](uint8x16_t x) { return vcltq_u8(x, controlEnd); });
    m.high = classify([&](uint8x16_t x) { return vcgeq_u8(x, highStart); });
    return m;
  }
};

}  // namespace

void classifyNeon(const char* blocks, size_t count, BlockMasks* out) {
  for (size_t i = 0; i < count; ++i) out[i] = MasksNeon{}(blocks + 64 * i);
}

#endif
