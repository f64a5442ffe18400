// Positions of the tokens outside strings in the reader's window, and the
// marks of the string bodies between them (block_index.h), for the blocks
// indexed so far. The reader's walk asks for the next token; the index
// classifies further blocks as needed, never hands out a block it has not
// filled for the current window, and starts again where the walk has gone
// past it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "json/block_classifier.h"
#include "json/block_index.h"

// What a lookup found. When found is false, `at` is where the search stopped
// (the window's end or the index's reach): every byte from the lookup's start
// up to it is white space or string body.
struct TokenHit {
  const char* at = nullptr;
  bool found = false;
  // Marks of the bytes from the lookup's start up to `at`, in string
  // bodies (BlockIndex): the bytes that need a look, the escaping
  // backslashes, and the bytes at or above 0x80. Their bit positions are
  // those of at's block when the bytes lie in one block; otherwise only
  // whether any is set tells.
  uint64_t special = 0;
  uint64_t escapes = 0;
  uint64_t high = 0;
};

class TokenIndex {
 public:
  // Blocks the index holds at once: a lookup looks at most this far
  // (64 KiB) past the walk.
  static constexpr size_t kReachBlocks = 1024;

  explicit TokenIndex(const Classifier& classifier) : classifier_(&classifier) {}

  // The window now holds [begin, end), followed by zero padding of at least
  // 64 bytes; nothing of it is indexed yet.
  void restart(const char* begin, const char* end) {
    anchor_ = begin;
    end_ = end;
    indexed_ = 0;
    carry_ = {};
  }

  // The first token at or after `from`. `walk` is where the reader stands:
  // outside any string (neither in a body nor at a closing quote), and
  // `from` is walk, or the byte after it when walk is an opening quote.
  // Walks only move forward between restarts. A token less than
  // kReachBlocks - 1 blocks past walk is always found.
  TokenHit next(const char* walk, const char* from) {
    // The common cases inline: a token in the block of from, or in the next
    // (a string often ends in the block after its start).
    size_t offset = static_cast<size_t>(from - anchor_);
    size_t k = offset / 64;
    const char* block = from - offset % 64;
    TokenHit hit;
    if (k < indexed_) {
      if (scanBlock(k, block, ~uint64_t{0} << (offset % 64), hit)) return hit;
      if (k + 1 < indexed_ && scanBlock(k + 1, block + 64, ~uint64_t{0}, hit)) return hit;
    }
    return nextSlow(walk, from);
  }

  // The first byte of the block that holds at.
  const char* blockOf(const char* at) const { return anchor_ + static_cast<size_t>(at - anchor_) / 64 * 64; }
  // The special marks of the bytes [from, to) that lie in the block starting
  // at `block` (bit i for block[i]), with the escaping backslashes among
  // them too when withEscapes. The bytes must lie between the start of the
  // last lookup and the token it found.
  uint64_t specialIn(const char* block, const char* from, const char* to, bool withEscapes) const;

 private:
  struct Slot {
    uint64_t tokens = 0, special = 0, escapes = 0, high = 0;
  };

  // The first token of block k among the bits `wanted`: true with hit set to
  // it. The marks before it, or all wanted marks when it has none, are added
  // to hit's.
  bool scanBlock(size_t k, const char* block, uint64_t wanted, TokenHit& hit) const {
    const Slot& slot = slots_[k % kReachBlocks];
    uint64_t tokens = slot.tokens & wanted;
    // The wanted bits below the first token, or all of them when there is
    // none, and the later tokens, which no mark shares.
    uint64_t before = wanted & (tokens - 1);
    hit.special |= slot.special & before;
    hit.escapes |= slot.escapes & before;
    hit.high |= slot.high & before;
    if (!tokens) return false;
    hit.at = block + static_cast<size_t>(__builtin_ctzll(tokens));
    hit.found = true;
    return true;
  }

  TokenHit nextSlow(const char* walk, const char* from);
  bool indexMore(size_t limit);

  const Classifier* classifier_;
  // Block k covers [anchor_ + 64 k, + 64) and is kept in slot k % kReachBlocks;
  // blocks [0, indexed_) have been indexed, the last kReachBlocks of them are kept.
  const char* anchor_ = nullptr;
  const char* end_ = nullptr;
  size_t indexed_ = 0;
  BlockCarry carry_;
  std::array<Slot, kReachBlocks> slots_{};
};
