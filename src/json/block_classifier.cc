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
  // The AVX2 kernel indexes with a carry-less multiply and BMI's bit
  // instructions, which every processor with AVX2 has in practice.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("pclmul")) {
    k.list[k.count++] = {"avx2", classifyAvx2, indexAvx2, countLineFeedsAvx2};
  }
  k.list[k.count++] = {"sse2", classifySse2, indexSse2, countLineFeedsSse2};
#elif defined(__aarch64__)
  k.list[k.count++] = {"neon", classifyNeon, indexNeon, countLineFeedsNeon};  // part of every AArch64 processor
#endif
  k.list[k.count++] = {"scalar", classifyScalar, indexScalar, countLineFeedsScalar};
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
