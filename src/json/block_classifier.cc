#include "json/block_classifier.h"

#include <array>
#include <cstddef>

namespace {

struct Kernels {
  std::array<Classifier, 3> list;
  size_t count = 0;
};

Kernels detect() {
  Kernels k;
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) k.list[k.count++] = {"avx2", classifyAvx2, countLineFeedsAvx2};
  k.list[k.count++] = {"sse2", classifySse2, countLineFeedsSse2};
#elif defined(__aarch64__)
  k.list[k.count++] = {"neon", classifyNeon, countLineFeedsNeon};  // part of every AArch64 processor
#endif
  k.list[k.count++] = {"scalar", classifyScalar, countLineFeedsScalar};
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
