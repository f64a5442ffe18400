// The tokens of the reader's window in order, and the marks of the string
// bodies between them (block_index.h), indexed a batch of blocks at a time
// as the walk reaches them. The walk takes every token from here: it never
// looks at white space, nor at a string body but where a mark says a byte
// needs a look.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "json/block_classifier.h"
#include "json/block_index.h"

// The byte of `block` at the lowest bit set in bits (bits not 0). Written
// out on x86-64, where the compiler would widen the count of
// __builtin_ctzll by one more instruction for every token (rep bsf is
// tzcnt where the processor has it, and bsf before).
inline const char* atLowestBit(const char* block, uint64_t bits) {
#if defined(__x86_64__)
  uint64_t at;
  asm("rep bsfq %1, %0" : "=r"(at) : "rm"(bits));
  return block + at;
#else
  return block + __builtin_ctzll(bits);
#endif
}

// Where the walk stands: the block it is in, and the tokens of the block
// not yet taken. The index keeps it (TokenIndex::walk); a loop of the
// grammar steps on a copy of it in registers, and hands the copy back
// before every call that is not inlined, which walks the index's own.
struct TokenPlace {
  const char* block = nullptr;
  uint64_t bits = 0;

  // Whether a token is left in the block, and the first one.
  bool inBlock() const { return bits != 0; }
  const char* at() const { return atLowestBit(block, bits); }
  // The token after it, when both lie in the block; null otherwise.
  const char* second() const {
    uint64_t rest = bits & (bits - 1);
    return rest ? atLowestBit(block, rest) : nullptr;
  }
  void take() { bits &= bits - 1; }
};

class TokenIndex {
 public:
  // Blocks classified at a time: the kernel sets up its constants once for
  // them, and the walk finds them in the cache. The last two batches are
  // kept, so that the walk can go back into a string begun in the one before.
  static constexpr size_t kBatch = kMaxIndexBlocks;
  static constexpr size_t kKept = 2 * kBatch;

  explicit TokenIndex(const Classifier& classifier) : classifier_(&classifier) {}

  // Indexing starts afresh at `at`, blocks counted from there, in a window
  // that holds bytes up to `end` and zero padding of 64 bytes after them;
  // inString: `at` lies in a string body (and is not an escaped byte).
  void restart(const char* at, const char* end, bool inString);
  // The window was refilled with none of its bytes kept, so [begin, end)
  // follows the last byte indexed: indexing goes on as if it were one input.
  // Only once every block up to the old end is indexed (indexedToEnd()).
  void resume(const char* begin, const char* end);
  bool indexedToEnd() const { return next_ >= end_; }

  // The walk stands at the first token not taken yet: current() finds it,
  // indexing blocks as needed; the window's end when none is left in it.
  const char* current() { return current(walk_); }
  // The same for a copy of the walk's place, handed over to go on through
  // the blocks and back.
  const char* current(TokenPlace& place) {
    if (place.inBlock() || stepIndexed(place)) return place.at();
    walk_ = place;
    const char* t = nextInBlocks();
    place = walk_;
    return t;
  }
  // The same when none is left in the walk's block: on through the blocks.
  const char* nextInBlocks();
  // The step of nextInBlocks that most often does it, inline: to the next
  // block when it is indexed already, its slot next to the walk's, and holds
  // a token. The place (the walk's own, or a copy) moves there, and the
  // walk's block with it; false, with nothing moved, otherwise.
  bool stepIndexed(TokenPlace& place) {
    const IndexSlot* slot = slot_ + 1;
    if (slot >= stepEnd_ || !slot->tokens) return false;
    ++k_;
    slot_ = slot;
    place.block += 64;
    place.bits = slot->tokens;
    return true;
  }
  // Takes the token current() found.
  void take() { walk_.take(); }
  // The walk's place, for a copy to step on and to be handed back.
  TokenPlace& walk() { return walk_; }
  // The walk moves to `at`: current() then finds the first token at or
  // after it. Outside strings it moves on past the last token taken, or
  // back to a token taken; inString, it goes back into the body of a string
  // whose closing quote it has found (at not an escaped byte). Blocks still
  // kept are not indexed again. True when the walk stands in a block then,
  // false at the window's end.
  bool seek(const char* at, bool inString);
  // Nothing more: current() gives the window's end from now on.
  void stop() { restart(end_, end_, false); }

  // For a string body, which has no token in it: the block the walk is in
  // and its index, and the tokens of the block not taken yet. The first of
  // those is the string's closing quote, when the string ends in the block.
  const char* block() const { return walk_.block; }
  const IndexSlot& slot() const { return *slot_; }
  uint64_t tokensLeft() const { return walk_.bits; }
  // Whether the token at `at`, in the walk's block (of which place is the
  // walk's place or a copy), closes a string that holds a special byte
  // (special) or a mark.
  bool closesMarked(const TokenPlace& place, const char* at, bool special) const {
    return ((special ? slot_->specialCloses : slot_->markedCloses) >> (at - place.block)) & 1;
  }
  bool closesMarked(const char* at, bool special) const { return closesMarked(walk_, at, special); }
  // The token after the walk's first one, and whether it closes a string
  // that holds a special byte, looked up in the blocks indexed so far
  // without moving the walk: null when it lies past them.
  const char* peekSecond(bool& closesSpecial) const;
  // Moves the walk to the start of the next block; false when the window
  // ends first.
  bool nextBlock();
  // The byte after the window's last one is escaped (by a backslash before
  // it); only once indexedToEnd().
  bool escapedAtEnd() const { return carry_.escaped != 0; }

 private:
  bool stepBlock();
  void indexBatch();

  IndexSlot* slotOf(size_t k) { return &slots_[k % kKept]; }
  const IndexSlot* slotOf(size_t k) const { return &slots_[k % kKept]; }

  const Classifier* classifier_;
  const char* end_ = nullptr;
  // Block k covers [anchor_ + 64 k, + 64); blocks [0, indexed_) are
  // indexed, the last kKept of them kept, block k in slot k % kKept. The
  // next block to index starts at next_, and carry_ is the state there.
  const char* anchor_ = nullptr;
  const char* next_ = nullptr;
  size_t indexed_ = 0;
  BlockCarry carry_;
  // The walk: in block k_ (one before block 0 at the start), with its slot;
  // walk_ holds where the block starts and the tokens not yet taken.
  size_t k_ = 0;
  const IndexSlot* slot_ = nullptr;
  // The end of the last batch's slots. A slot after the walk's and before
  // it holds the block after the walk's: the walk is in that batch, or in
  // the one before it, whose slots lie just below it unless the ring starts
  // again between the two. Where it does, and at the start, the step to the
  // next block goes through stepBlock.
  const IndexSlot* stepEnd_ = nullptr;
  TokenPlace walk_;
  std::array<IndexSlot, kKept> slots_{};
};
