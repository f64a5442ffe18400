// Words read from bytes at any address, the first byte lowest whatever the
// machine's order, and the words that stand for a short string.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

// The sizeof(T) bytes at `at` as one word, at[0] in its lowest byte; `at`
// need not be aligned. Usable in constant expressions too, where it composes
// the word byte by byte.
template <typename T>
constexpr T loadLittle(const char* at) {
  static_assert(std::is_unsigned_v<T> && (sizeof(T) == 4 || sizeof(T) == 8));
  if (std::is_constant_evaluated()) {
    T word = 0;
    for (size_t i = 0; i < sizeof(T); ++i) word |= T{static_cast<unsigned char>(at[i])} << (8 * i);
    return word;
  }
  T word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof(T) == 8) word = __builtin_bswap64(word);
    if constexpr (sizeof(T) == 4) word = __builtin_bswap32(word);
  }
  return word;
}

constexpr uint64_t load64(const char* at) { return loadLittle<uint64_t>(at); }
constexpr uint64_t load32(const char* at) { return loadLittle<uint32_t>(at); }

// The first and the last bytes of a string as two words, read without
// touching a byte outside it: from 8 bytes on, the first and the last eight,
// overlapping (the same word twice at 8); below that one word and a tail of
// 0: the first and the last four, overlapping, from 4 bytes on, else bytes
// 0, n/2 and n-1, else 0. With the length they name a string of up to 16
// bytes exactly.
struct EdgeWords {
  uint64_t head = 0;
  uint64_t tail = 0;
};

inline constexpr size_t kEdgeWordsExact = 16;

constexpr EdgeWords edgeWords(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
  if (n >= 8) return {load64(p), load64(p + n - 8)};
  if (n >= 4) return {load32(p) | load32(p + n - 4) << 32, 0};
  if (n == 0) return {};
  auto byte = [p](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])}; };
  return {byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16, 0};
}
