#include "json/token_index.h"

#include <algorithm>

void TokenIndex::restart(const char* at, const char* end, bool inString) {
  end_ = end;
  base_ = next_ = at;
  count_ = 0;
  carry_ = {0, inString ? ~uint64_t{0} : 0};
  // Before the first block: the first step indexes it.
  current_ = 0;
  block_ = at;
  bits_ = 0;
}

void TokenIndex::resume(const char* begin, const char* end) {
  BlockCarry carry = carry_;
  restart(begin, end, false);
  carry_ = carry;
}

const char* TokenIndex::currentSlow() {
  while (nextBlock()) {
    if (bits_) return block_ + __builtin_ctzll(bits_);
  }
  return end_;
}

bool TokenIndex::nextBlock() {
  if (current_ + 1 < count_) {
    ++current_;
    block_ += 64;
    bits_ = slots_[current_].tokens;
    return true;
  }
  if (next_ >= end_) {
    bits_ = 0;
    return false;
  }
  indexBatch();
  current_ = 0;
  block_ = base_;
  bits_ = slots_[0].tokens;
  return true;
}

bool TokenIndex::seek(const char* at, bool inString) {
  if (at >= base_ && at < next_) {
    size_t offset = static_cast<size_t>(at - base_);
    current_ = offset / 64;
    block_ = base_ + 64 * current_;
    bits_ = slots_[current_].tokens & (~uint64_t{0} << (offset % 64));
    return true;
  }
  // Out of the batch (past a long number or a literal cut by a refill, or
  // back into a string that began before it): indexed afresh.
  restart(at, end_, inString);
  return nextBlock();
}

// Indexes the blocks from next_ on, up to a batch of them.
void TokenIndex::indexBatch() {
  size_t left = static_cast<size_t>(end_ - next_);
  size_t count = std::min(kBatch, (left + 63) / 64);
  BlockMasks masks[kBatch];
  classifier_->classify(next_, count, masks);
  // A local, so that the stores into the slots leave it in registers.
  BlockCarry carry = carry_;
  auto fill = [&](size_t i, uint64_t valid) {
    BlockIndex index = indexBlock(masks[i], valid, carry);
    slots_[i] = {index.tokens, index.special, index.special | index.escapes | index.high, index.specialCloses,
                 index.markedCloses};
  };
  // Only the window's last block may be cut short: the others need no mask.
  size_t full = std::min(count, left / 64);
  for (size_t i = 0; i < full; ++i) fill(i, ~uint64_t{0});
  if (full < count) fill(full, (uint64_t{1} << (left % 64)) - 1);
  carry_ = carry;
  base_ = next_;
  count_ = count;
  next_ = base_ + 64 * count;
}
