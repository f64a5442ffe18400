#include "arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(Arena, RecordsAreAlignedAndKeepTheStringsAround) {
  // Records between strings of odd lengths, through several chunks and one
  // record larger than any chunk: each aligned, none overlapping another.
  StringArena arena;
  std::string text = "abc";
  std::string_view first = arena.store(text);
  std::vector<std::pair<char*, size_t>> records;
  for (size_t i = 0; i < 3000; ++i) {
    size_t size = i == 1500 ? 5 * 1024 * 1024 : 8 + i % 40;
    size_t align = size_t{1} << (i % 5);
    char* at = static_cast<char*>(arena.allocate(size, align));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % align, 0u) << i;
    std::memset(at, static_cast<int>(i & 0xFF), size);
    records.emplace_back(at, size);
    arena.store(text.substr(0, i % 3 + 1));
  }
  EXPECT_EQ(first, "abc");
  for (size_t i = 0; i < records.size(); ++i) {
    auto [at, size] = records[i];
    ASSERT_EQ(static_cast<unsigned char>(at[0]), i & 0xFF) << i;
    ASSERT_EQ(static_cast<unsigned char>(at[size - 1]), i & 0xFF) << i;
  }
  EXPECT_EQ(arena.allocate(0, 8), nullptr);
}

TEST(Arena, StringRoomIsGivenBackOnlyWhenLast) {
  // A record stored after a string keeps that string's room from being
  // handed to the next one.
  StringArena arena;
  std::string_view tag = arena.store("tag-text");
  void* record = arena.allocate(16, 8);
  std::memset(record, 'r', 16);
  arena.unstore(tag);
  std::string_view next = arena.store("overwrite-maybe");
  EXPECT_EQ(std::string(static_cast<char*>(record), 16), std::string(16, 'r'));
  EXPECT_EQ(tag, "tag-text");
  EXPECT_EQ(next, "overwrite-maybe");
}

TEST(Arena, WarmedChunksKeepWhatIsWrittenIntoThem) {
  // Records written while the thread faults the next chunk in, a record
  // larger than a chunk among them, warming stopped halfway and the arena
  // grown on after: every byte stays as written, no two records overlap.
  StringArena arena;
  arena.warmAhead(true);
  std::vector<std::pair<unsigned char*, size_t>> records;
  for (size_t i = 0; i < 60000; ++i) {
    if (i == 40000) arena.warmAhead(false);
    size_t size = i == 20000 ? 3 * 1024 * 1024 : 200 + i % 1000;
    auto* at = static_cast<unsigned char*>(arena.allocate(size, 8));
    std::memset(at, static_cast<int>(i * 7 & 0xFF), size);
    records.emplace_back(at, size);
  }
  for (size_t i = 0; i < records.size(); ++i) {
    auto [at, size] = records[i];
    unsigned char want = static_cast<unsigned char>(i * 7 & 0xFF);
    ASSERT_EQ(at[0], want) << i;
    ASSERT_EQ(at[size / 2], want) << i;
    ASSERT_EQ(at[size - 1], want) << i;
  }
}

}  // namespace
