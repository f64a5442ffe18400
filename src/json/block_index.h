// What follows from a block's masks, written once above the kernels: which
// bytes a backslash escapes, which lie inside strings, and where the
// reader's walk has to stop.
#pragma once

#include <cstddef>
#include <cstdint>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "json/block_classifier.h"

// What one block hands to the next.
struct BlockCarry {
  uint64_t escaped = 0;   // 1: the next block's first byte is escaped
  uint64_t inString = 0;  // all ones: the next block starts inside a string
  // 1: the string that goes on into the next block holds a special byte, or
  // a byte that decoding looks at, already (BlockIndex).
  unsigned char special = 0;
  unsigned char marked = 0;
};

// The bytes a backslash escapes: each byte right after a backslash that is
// not itself escaped, so a run of backslashes escapes every second byte
// after its start. Updates the carry's escaped bit.
inline uint64_t escapedBytes(uint64_t backslash, BlockCarry& carry) {
  constexpr uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAull;
  // Backslashes that may start an escape: not escaped by the last block.
  uint64_t starts = backslash & ~carry.escaped;
  // Subtracting a run from the odd bits above it sets, for a run starting
  // on an odd bit, its even bytes, and for one starting on an even bit, its
  // odd bytes, plus in both cases the byte after an odd-length run; after
  // the xor, the byte after each escaping backslash is set.
  uint64_t code = (((starts << 1) | kOddBits) - starts) ^ kOddBits;
  uint64_t escaped = code ^ (backslash | carry.escaped);
  uint64_t escaping = code & backslash;
  carry.escaped = escaping >> 63;
  return escaped;
}

// The byte after each run of body bits that holds a bit of marks: a mark
// added to its run carries to the end of the run, and from a run that goes
// on past the block into `pending` (in: such a run coming in at bit 0).
inline uint64_t afterMarkedRuns(uint64_t body, uint64_t marks, unsigned char& pending) {
#if defined(__x86_64__)
  // One add with carry, in and out.
  unsigned long long total;
  pending = _addcarry_u64(pending, body, marks, &total);
  return total & ~body;
#else
  uint64_t sum = body + marks;
  uint64_t total = sum + pending;
  pending = (sum < body) | (total < sum);
  return total & ~body;
#endif
}

// Bit i is the xor of bits 0 to i: by shifts, where no carry-less multiply
// is at hand.
inline uint64_t prefixXor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

struct BlockIndex {
  uint64_t quote = 0;     // quotes that open or close a string
  uint64_t inString = 0;  // from an opening quote up to, not including, its closing one
  // Where the walk stops: every byte outside white space and string bodies,
  // that is each token's first byte, each closing quote, and every byte of
  // a number or literal.
  uint64_t tokens = 0;
  // In string bodies: bytes that need a look, that is control bytes and the
  // escaped byte of every escape but \" and \\ (which stand for themselves:
  // \u escapes, the other two-byte ones, and malformed ones); the escaping
  // backslashes; bytes at or above 0x80.
  uint64_t special = 0;
  uint64_t escapes = 0;
  uint64_t high = 0;
  // The closing quotes of the strings whose bodies hold a special byte, and
  // of those that hold any of the three marks above: a string without needs
  // no look at its body, kept or skipped.
  uint64_t specialCloses = 0;
  uint64_t markedCloses = 0;
};

struct ShiftPrefixXor {
  uint64_t operator()(uint64_t x) const { return prefixXor(x); }
};

#if defined(__x86_64__)
// The prefix xor in one carry-less multiply by all ones, for the kernels
// whose processors have it (AVX2, AVX-512). Written out, since this code is
// taken in before it is inlined into a kernel, where a function for another
// instruction set could not be inlined.
struct ClmulPrefixXor {
  [[gnu::always_inline]] uint64_t operator()(uint64_t x) const {
    typedef long long Pair __attribute__((vector_size(16)));
    Pair bits = {static_cast<long long>(x), 0};
    Pair ones = {-1, -1};
    asm("vpclmulqdq $0, %[ones], %[bits], %[bits]" : [bits] "+x"(bits) : [ones] "x"(ones));
    return static_cast<uint64_t>(bits[0]);
  }
};
#endif

// valid: the bits of the block that hold input, the low ones; the rest is
// padding. The carry out of a block cut short is the state after its last
// valid byte, as if the input went on there. A kernel may give its own way to
// the prefix xor; every kernel inlines this into its own loop.
template <typename PrefixXor = ShiftPrefixXor>
[[gnu::always_inline]] inline BlockIndex indexBlock(const BlockMasks& m, uint64_t valid, BlockCarry& carry,
                                                    PrefixXor prefixXorOf = {}) {
  BlockIndex out;
  uint64_t escaped = escapedBytes(m.backslash, carry);
  if (~valid) carry.escaped = (escaped & (valid + 1)) != 0;
  out.quote = m.quote & ~escaped & valid;
  out.inString = prefixXorOf(out.quote) ^ carry.inString;
  carry.inString = static_cast<uint64_t>(static_cast<int64_t>(out.inString) >> 63);
  uint64_t body = out.inString & ~out.quote;
  out.tokens = ~m.space & ~body & valid;
  uint64_t escaping = m.backslash & ~escaped;
  out.special = (m.control | (escaped & ~(m.quote | m.backslash))) & body & valid;
  out.escapes = escaping & body & valid;
  out.high = m.high & body & valid;
  // A string open at the end of the input has body bits up to bit 63, so
  // its marks carry out as they would into more input.
  out.specialCloses = afterMarkedRuns(body, out.special, carry.special) & valid;
  out.markedCloses = afterMarkedRuns(body, out.special | out.escapes | out.high, carry.marked) & valid;
  return out;
}

// One block's index as the walk keeps it: bit i for byte i of the block.
struct IndexSlot {
  uint64_t tokens = 0;  // every byte outside white space and string bodies
  // In string bodies, the bytes a check of the syntax looks at: control
  // bytes, and the escaped byte of each escape but \" and \\ (which are
  // always well-formed).
  uint64_t special = 0;
  // In string bodies, the bytes decoding looks at: the special ones, the
  // escaping backslashes, and the bytes at or above 0x80.
  uint64_t marks = 0;
  // The closing quotes of strings whose bodies hold special bytes, and of
  // those whose bodies hold marks, wherever the bodies start.
  uint64_t specialCloses = 0;
  uint64_t markedCloses = 0;
};

// A block's slot, from its masks.
template <typename PrefixXor = ShiftPrefixXor>
[[gnu::always_inline]] inline IndexSlot indexSlot(const BlockMasks& m, uint64_t valid, BlockCarry& carry,
                                                  PrefixXor prefixXorOf = {}) {
  BlockIndex b = indexBlock(m, valid, carry, prefixXorOf);
  return {b.tokens, b.special, b.special | b.escapes | b.high, b.specialCloses, b.markedCloses};
}

// Classifier::index: each block's masks from masksOf(its first byte), then
// its slot, the carry going from block to block. Every kernel inlines this
// into its own function, so that it is compiled for the kernel's instruction
// set, with the masks in registers where the kernel computes them there.
template <typename MasksOf, typename PrefixXor>
[[gnu::always_inline]] inline void indexBlocks(const char* blocks, size_t count, uint64_t lastValid,
                                                BlockCarry& carry, IndexSlot* out, MasksOf masksOf,
                                                PrefixXor prefixXorOf) {
  // A local, so that the stores into the slots leave it in registers.
  BlockCarry c = carry;
  // Only the last block may be cut short: the others need no mask.
  if (!count) return;
  const char* last = blocks + 64 * (count - 1);
  for (; blocks != last; blocks += 64) *out++ = indexSlot(masksOf(blocks), ~uint64_t{0}, c, prefixXorOf);
  *out = indexSlot(masksOf(last), lastValid, c, prefixXorOf);
  carry = c;
}
