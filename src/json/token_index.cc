#include "json/token_index.h"

#include <algorithm>
#include <cstdint>

void TokenIndex::restart(const char* at, const char* end, bool inString) {
  end_ = end;
  anchor_ = next_ = at;
  indexed_ = 0;
  carry_ = {0, inString ? ~uint64_t{0} : 0};
  // Before the first block: the first step indexes it.
  k_ = SIZE_MAX;
  walk_.block = at;
  slot_ = &slots_[0];
  stepEnd_ = &slots_[0];
  walk_.bits = 0;
}

void TokenIndex::resume(const char* begin, const char* end) {
  BlockCarry carry = carry_;
  restart(begin, end, false);
  carry_ = carry;
}

// One step to the next block, inline in both ways of taking it.
[[gnu::always_inline]] inline bool TokenIndex::stepBlock() {
  if (k_ + 1 >= indexed_) {
    if (next_ >= end_) {
      walk_.bits = 0;
      return false;
    }
    indexBatch();
  }
  ++k_;
  walk_.block = anchor_ + 64 * k_;
  slot_ = slotOf(k_);
  walk_.bits = slot_->tokens;
  return true;
}

bool TokenIndex::nextBlock() { return stepBlock(); }

// The walk spends each block of white space here.
const char* TokenIndex::nextInBlocks() {
  do {
    if (!stepBlock()) return end_;
  } while (!walk_.bits);
  return walk_.at();
}

const char* TokenIndex::peekSecond(bool& closesSpecial) const {
  uint64_t rest = walk_.bits & (walk_.bits - 1);
  const IndexSlot* slot = slot_;
  const char* block = walk_.block;
  // A string body holds no token: the first block after the walk's that
  // holds one holds the token after.
  for (size_t k = k_ + 1; !rest && k < indexed_; ++k) {
    slot = &slots_[k % kKept];
    block = anchor_ + 64 * k;
    rest = slot->tokens;
  }
  if (!rest) return nullptr;
  const char* at = atLowestBit(block, rest);
  closesSpecial = (slot->specialCloses >> (at - block)) & 1;
  return at;
}

bool TokenIndex::seek(const char* at, bool inString) {
  if (at >= anchor_ && at < next_) {
    size_t offset = static_cast<size_t>(at - anchor_);
    size_t k = offset / 64;
    if (indexed_ - k <= kKept) {
      k_ = k;
      walk_.block = anchor_ + 64 * k;
      slot_ = slotOf(k);
      walk_.bits = slot_->tokens & (~uint64_t{0} << (offset % 64));
      return true;
    }
  }
  // Out of what is kept (past a long number or a literal cut by a refill,
  // or back into a long string): indexed afresh.
  restart(at, end_, inString);
  return nextBlock();
}

// Indexes the blocks from next_ on, up to a batch of them. A batch starts
// at a multiple of kBatch blocks, so its slots lie side by side.
void TokenIndex::indexBatch() {
  size_t left = static_cast<size_t>(end_ - next_);
  size_t count = std::min(kBatch, (left + 63) / 64);
  uint64_t lastValid = 64 * count <= left ? ~uint64_t{0} : (uint64_t{1} << (left % 64)) - 1;
  IndexSlot* first = slotOf(indexed_);
  classifier_->index(next_, count, lastValid, carry_, first);
  stepEnd_ = first + count;
  indexed_ += count;
  next_ += 64 * count;
}
