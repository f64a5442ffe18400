// Stable storage for the strings of the model and the result, and for the
// model's records and lists.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "page_warmer.h"

// What operator new does when memory runs out: the new-handler runs (and may
// end the process), or std::bad_alloc is thrown; on return the caller retries.
inline void allocationFailed() {
  std::new_handler handler = std::get_new_handler();
  if (!handler) throw std::bad_alloc();
  handler();
}

// The huge page of the systems this runs on.
inline constexpr size_t kHugePage = 2 * 1024 * 1024;

// Room for at least size bytes, aligned to a huge page, in whole huge pages
// (size is rounded up to them), so that a system that backs every large
// block with huge pages can back it whole. It is not marked for huge pages:
// on a virtual machine that gives free huge blocks back to its host, a fresh
// huge page is a fresh 2 MiB from the host, and marked blocks made a large
// run slower, not faster. nullptr where there is no memory; the new-handler
// is not called.
inline char* tryAllocateHuge(size_t& size) {
  if (size > SIZE_MAX - (kHugePage - 1)) return nullptr;
  size = (size + kHugePage - 1) / kHugePage * kHugePage;
  return static_cast<char*>(std::aligned_alloc(kHugePage, size));
}

// The same, retried after the new-handler until there is memory, as
// operator new does.
inline char* allocateHuge(size_t& size) {
  char* at;
  while (!(at = tryAllocateHuge(size))) allocationFailed();
  return at;
}

// A growing byte buffer on malloc and realloc, which for large sizes moves
// pages instead of copying them: a long string costs its size, not twice it.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { std::free(data_); }

  void append(const char* bytes, size_t n) {
    if (size_ + n > capacity_) grow(size_ + n);
    if (n) std::memcpy(data_ + size_, bytes, n);
    size_ += n;
  }
  void push(char byte) {
    if (size_ == capacity_) grow(size_ + 1);
    data_[size_++] = byte;
  }
  void clear() { size_ = 0; }
  size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }
  // Hands the bytes over (to be released with std::free); the buffer is empty after.
  char* release() {
    char* bytes = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return bytes;
  }

 private:
  void grow(size_t needed) {
    size_t capacity = capacity_ ? capacity_ : 64;
    while (capacity < needed) capacity *= 2;
    char* grown;
    while (!(grown = static_cast<char*>(std::realloc(data_, capacity)))) allocationFailed();
    data_ = grown;
    capacity_ = capacity;
  }

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

class StringArena {
 public:
  // Copies text into the arena; the view stays valid as long as the arena.
  std::string_view store(std::string_view text) {
    if (text.empty()) return {};
    char* at = reserve(text.size());
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return {at, text.size()};
  }

  // Gives back the room of text, the string stored or adopted last, for the
  // next one; its view is void after.
  void unstore(std::string_view text) {
    if (text.empty()) return;
    if (!owned_.empty() && owned_.back().get() == text.data()) {
      owned_.pop_back();
      return;
    }
    if (!chunks_.empty() && text.data() + text.size() == chunks_.back().get() + used_) used_ -= text.size();
  }

  // Room for up to n bytes at the arena's end, for a string written in
  // place; keep() then keeps what was written. Any other call first gives
  // the room up.
  char* room(size_t n) { return reserve(n); }
  std::string_view keep(char* at, size_t used) {
    if (used == 0) return {};
    used_ += used;
    return {at, used};
  }

  // Room for n bytes aligned to align (a power of two, at most 16), for
  // records that are never destroyed one by one: the arena frees them all.
  void* allocate(size_t n, size_t align) {
    if (n == 0) return nullptr;
    size_t pad = -used_ & (align - 1);
    if (chunks_.empty() || used_ + pad + n > capacity_) {
      addChunk(n);
      pad = 0;
    }
    char* at = chunks_.back().get() + used_ + pad;
    used_ += pad + n;
    return at;
  }

  // With on, from the second huge chunk on the arena prepares the next one
  // while it fills the current one, a thread faulting its pages in; with
  // off, the thread stops and the pages of a prepared chunk not yet used go
  // back to the system. The chunk itself is kept, not freed: freeing it
  // would raise malloc's thresholds for every later allocation.
  void warmAhead(bool on) {
    warming_ = on;
    if (on) return;
    warmer_.reset();
    if (spare_) madvise(spare_.get(), kHugeChunk, MADV_DONTNEED);
  }

  // Keeps a long string where it is rather than copying it.
  std::string_view adopt(ByteBuffer& buffer) {
    size_t n = buffer.size();
    if (n == 0) return {};
    char* bytes = buffer.release();
    owned_.emplace_back(bytes);
    return {bytes, n};
  }

 private:
  // Chunks grow from small (a small document stays cheap) to huge-page size,
  // aligned (allocateHuge).
  static constexpr size_t kFirstChunk = 16 * 1024;
  static constexpr size_t kHugeChunk = kHugePage;

  struct Free {
    void operator()(char* p) const { std::free(p); }
  };

  char* reserve(size_t n) {
    if (chunks_.empty() || used_ + n > capacity_) addChunk(n);
    return chunks_.back().get() + used_;
  }

  // A fresh chunk of room for at least n bytes (malloc aligns it for any
  // record), the current one from now on.
  void addChunk(size_t n) {
    size_t next = chunks_.empty() ? kFirstChunk : std::min(2 * capacity_, kHugeChunk);
    if (next < n) next = n;
    char* chunk;
    bool hugeBefore = capacity_ >= kHugeChunk;
    if (next == kHugeChunk && spare_) {
      chunk = spare_.release();
    } else if (next >= kHugeChunk) {
      chunk = allocateHuge(next);
    } else {
      while (!(chunk = static_cast<char*>(std::malloc(next)))) allocationFailed();
    }
    chunks_.emplace_back(chunk);
    capacity_ = next;
    used_ = 0;
    if (warming_ && hugeBefore) warmSpare();
  }

  // Has the next huge chunk prepared and the warming thread fault its pages
  // in; where neither a thread nor the chunk can be had, the arena allocates
  // as it goes.
  void warmSpare() {
    if (!warmer_ && !(warmer_ = startPageWarmer())) {
      warming_ = false;
      return;
    }
    if (!spare_) {
      size_t size = kHugeChunk;
      spare_.reset(tryAllocateHuge(size));
      if (!spare_) return;
    }
    warmPages(*warmer_, spare_.get(), kHugeChunk);
  }

  std::vector<std::unique_ptr<char, Free>> chunks_;
  std::vector<std::unique_ptr<char, Free>> owned_;
  size_t used_ = 0;
  size_t capacity_ = 0;
  bool warming_ = false;
  std::unique_ptr<char, Free> spare_;
  // Last, so that it stops before any chunk it may be warming is freed.
  PageWarmerPtr warmer_;
};
