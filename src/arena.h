// Stable storage for strings that cannot be views into the input buffer.
#pragma once

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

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

  // Stores the concatenation of parts.
  std::string_view concat(std::string_view a, std::string_view b, std::string_view c) {
    size_t n = a.size() + b.size() + c.size();
    if (n == 0) return {};
    char* at = reserve(n);
    std::memcpy(at, a.data(), a.size());
    std::memcpy(at + a.size(), b.data(), b.size());
    std::memcpy(at + a.size() + b.size(), c.data(), c.size());
    used_ += n;
    return {at, n};
  }

 private:
  // Chunks are huge-page sized and aligned, and marked so where the system
  // backs such pages: a large model then costs few page faults.
  static constexpr size_t kChunk = 2 * 1024 * 1024;

  struct Free {
    void operator()(char* p) const { std::free(p); }
  };

  char* reserve(size_t n) {
    if (chunks_.empty() || used_ + n > capacity_) {
      capacity_ = (n + kChunk - 1) / kChunk * kChunk;
      char* chunk = static_cast<char*>(std::aligned_alloc(kChunk, capacity_));
      if (!chunk) throw std::bad_alloc();
      madvise(chunk, capacity_, MADV_HUGEPAGE);
      chunks_.emplace_back(chunk);
      used_ = 0;
    }
    return chunks_.back().get() + used_;
  }

  std::vector<std::unique_ptr<char, Free>> chunks_;
  size_t used_ = 0;
  size_t capacity_ = 0;
};
