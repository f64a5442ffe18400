#include "json/block_classifier.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "json/block_index.h"
#include "vec16.h"

namespace {

// Classifier::index for a kernel that needs no instruction set beyond the
// baseline: its masks, then the index derived from them.
template <void (*Classify)(const char*, size_t, BlockMasks*)>
void indexClassified(const char* blocks, size_t count, uint64_t lastValid, BlockCarry& carry, IndexSlot* out) {
  BlockMasks masks[kMaxIndexBlocks];
  Classify(blocks, count, masks);
  indexBlocks(blocks, count, lastValid, carry, out, [&](const char* block) { return masks[(block - blocks) / 64]; },
              ShiftPrefixXor{});
}

struct Kernels {
  std::array<Classifier, 4> list;
  size_t count = 0;
};

Kernels detect() {
  Kernels k;
#if defined(__x86_64__)
  __builtin_cpu_init();
  // The AVX2 and AVX-512 kernels index with a carry-less multiply and BMI's
  // bit instructions, which every processor with AVX2 has in practice. The
  // processor's report of AVX-512 includes the system's saving its registers.
  bool clmul = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("pclmul");
  if (clmul && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("popcnt")) {
    k.list[k.count++] = {"avx512", classifyAvx512, indexAvx512, countLineFeedsAvx512};
  }
  if (clmul && __builtin_cpu_supports("avx2")) {
    k.list[k.count++] = {"avx2", classifyAvx2, indexAvx2, countLineFeedsAvx2};
  }
  k.list[k.count++] = {"sse2", classifySse2, indexClassified<classifySse2>, countLineFeeds16};
#elif defined(__aarch64__)
  // Part of every AArch64 processor.
  k.list[k.count++] = {"neon", classifyNeon, indexClassified<classifyNeon>, countLineFeeds16};
#endif
  k.list[k.count++] = {"scalar", classifyScalar, indexClassified<classifyScalar>, countLineFeedsScalar};
  return k;
}

const Kernels& kernels() {
  static const Kernels k = detect();
  return k;
}

const Classifier* selected = nullptr;

}  // namespace

const Classifier& bestClassifier() { return kernels().list[0]; }

std::span<const Classifier> allClassifiers() {
  const Kernels& k = kernels();
  return {k.list.data(), k.count};
}

const Classifier& activeClassifier() { return selected ? *selected : bestClassifier(); }

void selectClassifier(const Classifier& classifier) { selected = &classifier; }

size_t countLineFeeds16(const char* from, const char* to) {
  const char* p = from;
  size_t n = 0;
#if defined(GRANTSMITH_VEC16)
  while (to - p >= 16) {
    size_t rounds = std::min<size_t>(static_cast<size_t>(to - p) / 16, 255);
    Bytes16 tally = zero16();
    for (size_t i = 0; i < rounds; ++i, p += 16) tally = tally16(tally, equal16(load16(p), '\n'));
    n += tallied16(tally);
  }
#endif
  return n + countLineFeedsScalar(p, to);
}
