#include "json/token_index.h"

#include <algorithm>
#include <cassert>

// Blocks classified at a call: the kernel sets up its constants once for them.
constexpr size_t kIndexBatch = 4;

TokenHit TokenIndex::nextSlow(const char* walk, const char* from) {
  // The index only goes on from where it ends while the walk is inside it.
  // A walk past its end (after a restart, or past a number or string stepped
  // over byte by byte) has left nothing behind worth keeping: start again
  // there, outside any string.
  if (walk >= anchor_ + 64 * indexed_) {
    anchor_ = walk;
    indexed_ = 0;
    carry_ = {};
  }
  size_t offset = static_cast<size_t>(from - anchor_);
  // Blocks from walk's on stay in the slots while no more than this many are indexed.
  size_t reach = static_cast<size_t>(walk - anchor_) / 64 + kReachBlocks;
  TokenHit hit;
  uint64_t wanted = ~uint64_t{0} << (offset % 64);
  for (size_t k = offset / 64;; ++k, wanted = ~uint64_t{0}) {
    while (k >= indexed_) {
      if (!indexMore(reach)) {
        hit.at = std::min(anchor_ + 64 * k, end_);
        return hit;
      }
    }
    if (scanBlock(k, anchor_ + 64 * k, wanted, hit)) return hit;
  }
}

// Indexes the next blocks of the window, a few at a time but not past block
// `limit`; false when the window or the limit leaves none.
bool TokenIndex::indexMore(size_t limit) {
  const char* block = anchor_ + 64 * indexed_;
  if (block >= end_ || indexed_ >= limit) return false;
  size_t left = static_cast<size_t>(end_ - block);
  size_t count = std::min({limit - indexed_, kIndexBatch, (left + 63) / 64});
  BlockMasks masks[kIndexBatch];
  classifier_->classify(block, count, masks);
  // Locals, so that the stores into the slots leave them in registers.
  BlockCarry carry = carry_;
  size_t k = indexed_;
  for (size_t i = 0; i < count; ++i, ++k, left -= 64) {
    uint64_t valid = left >= 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
    BlockIndex index = indexBlock(masks[i], valid, carry);
    slots_[k % kReachBlocks] = {index.tokens, index.special, index.escapes, index.high};
  }
  carry_ = carry;
  indexed_ = k;
  return true;
}

uint64_t TokenIndex::specialIn(const char* block, const char* from, const char* to, bool withEscapes) const {
  size_t k = static_cast<size_t>(block - anchor_) / 64;
  assert(k < indexed_ && k + kReachBlocks >= indexed_);
  const Slot& slot = slots_[k % kReachBlocks];
  uint64_t bits = slot.special | (withEscapes ? slot.escapes : 0);
  if (from > block) bits &= ~uint64_t{0} << (from - block);
  if (to < block + 64) bits &= (uint64_t{1} << (to - block)) - 1;
  return bits;
}
