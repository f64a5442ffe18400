// What every kernel computes for one 64-byte block of input: one bit per
// byte (bit i for byte i) for each class the reader needs. Only the kernels
// know an instruction set; which one runs is chosen once, at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Left uninitialised: a kernel sets every field.
struct BlockMasks {
  uint64_t quote;       // '"'
  uint64_t backslash;   // '\\'
  uint64_t space;       // ' ' '\t' '\n' '\r'
  uint64_t control;     // below 0x20
  uint64_t high;        // at or above 0x80
};

struct BlockCarry;
struct IndexSlot;

// Blocks a kernel classifies or indexes at a call, at most.
inline constexpr size_t kMaxIndexBlocks = 32;

// A kernel classifies `count` consecutive blocks, reading exactly 64 * count
// bytes from blocks into out[0 .. count): a few at a call, so that its
// constants are set up once for them. It indexes them too (block_index.h,
// which derives the index from the masks, once for every kernel), the carry
// going from block to block; the last block's bits past lastValid are
// padding. And it counts the line feeds in [from, to), reading no byte
// outside it, for the positions of messages.
struct Classifier {
  const char* name;  // "avx512", "avx2", "sse2", "neon", "scalar"
  void (*classify)(const char* blocks, size_t count, BlockMasks* out);
  void (*index)(const char* blocks, size_t count, uint64_t lastValid, BlockCarry& carry, IndexSlot* out);
  size_t (*countLineFeeds)(const char* from, const char* to);
};

void classifyScalar(const char* blocks, size_t count, BlockMasks* out);
#if defined(__x86_64__)
void classifySse2(const char* blocks, size_t count, BlockMasks* out);
void classifyAvx2(const char* blocks, size_t count, BlockMasks* out);
void classifyAvx512(const char* blocks, size_t count, BlockMasks* out);
// The AVX2 and AVX-512 kernels index with their masks in registers; the
// others index the masks they classify (block_classifier.cc).
void indexAvx2(const char* blocks, size_t count, uint64_t lastValid, BlockCarry& carry, IndexSlot* out);
void indexAvx512(const char* blocks, size_t count, uint64_t lastValid, BlockCarry& carry, IndexSlot* out);
#elif defined(__aarch64__)
void classifyNeon(const char* blocks, size_t count, BlockMasks* out);
#endif
// The line feeds counted a byte at a time, 16 at a time (SSE2 and NEON,
// through vec16.h), 32 at a time (AVX2) and 64 at a time (AVX-512).
size_t countLineFeedsScalar(const char* from, const char* to);
size_t countLineFeeds16(const char* from, const char* to);
#if defined(__x86_64__)
size_t countLineFeedsAvx2(const char* from, const char* to);
size_t countLineFeedsAvx512(const char* from, const char* to);
#endif

// The fastest kernel this processor runs.
const Classifier& bestClassifier();
// Every kernel this processor runs, the scalar reference last.
std::span<const Classifier> allClassifiers();

// The kernel new readers use: the best one unless a test chose another.
const Classifier& activeClassifier();
void selectClassifier(const Classifier& classifier);
