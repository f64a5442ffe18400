// The portable kernel, and the reference the others are tested against.
#include "json/block_classifier.h"

namespace {

struct MasksScalar {
  BlockMasks operator()(const char* block) const {
    BlockMasks m{};
    for (int i = 0; i < 64; ++i) {
      // Unsigned, so that the range tests below hold where char is signed: 0xC3 would otherwise be
      // -61 and count as a control byte.
      unsigned char c = static_cast<unsigned char>(block[i]);
      uint64_t bit = uint64_t{1} << i;
      switch (c) {
        case '"': m.quote |= bit; break;
        case '\\': m.backslash |= bit; break;
        case ' ': case '\t': case '\n': case '\r': m.space |= bit; break;
        default: break;
      }
      // Outside the switch, since the masks overlap: a tab at offset 3 sets bit 3 in both space
      // and control.
      if (c < 0x20) m.control |= bit;
      if (c >= 0x80) m.high |= bit;
    }
    return m;
  }
};

}  // namespace

void classifyScalar(const char* blocks, size_t count, BlockMasks* out) {
  for (size_t i = 0; i < count; ++i) out[i] = MasksScalar{}(blocks + 64 * i);
}

size_t countLineFeedsScalar(const char* from, const char* to) {
  size_t n = 0;
  // `to` is not read, and an empty range gives 0.
  for (const char* p = from; p < to; ++p) n += *p == '\n';
  return n;
}
