#include "bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(Bytes, LoadsPutTheFirstByteLowestAtAnyAddress) {
  const char bytes[] = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c";
  for (size_t at = 0; at < 4; ++at) {
    uint64_t want64 = 0;
    for (size_t k = 0; k < 8; ++k) want64 |= uint64_t{static_cast<unsigned char>(bytes[at + k])} << (8 * k);
    EXPECT_EQ(load64(bytes + at), want64) << at;
    EXPECT_EQ(load32(bytes + at), want64 & 0xFFFFFFFF) << at;
  }
  static_assert(load64("\x01\x02\x03\x04\x05\x06\x07\x08") == 0x0807060504030201);
  static_assert(load32("\xff\x00\x00\x80") == 0x800000FF);
}

// Each byte of a string of up to 16 bytes shows in its edge words: changing
// any one of them changes the words. Each string lies in a block of its own
// size, so a read past either end shows under the address sanitizer.
TEST(Bytes, EdgeWordsNameShortStringsExactly) {
  EXPECT_EQ(edgeWords({}).head, 0u);
  for (size_t n = 1; n <= kEdgeWordsExact; ++n) {
    constexpr std::string_view kLetters = "abcdefghijklmnop";
    static_assert(kLetters.size() >= kEdgeWordsExact);
    std::vector<char> block(kLetters.begin(), kLetters.begin() + static_cast<std::ptrdiff_t>(n));
    std::string_view s(block.data(), n);
    EdgeWords base = edgeWords(s);
    if (n < 8) {
      EXPECT_EQ(base.tail, 0u) << n;
    }
    for (size_t k = 0; k < n; ++k) {
      for (unsigned char changed : {0x00, 0x7F, 0x80, 0xFF}) {
        char kept = block[k];
        block[k] = static_cast<char>(changed);
        EdgeWords words = edgeWords(s);
        EXPECT_TRUE(words.head != base.head || words.tail != base.tail) << "length " << n << ", byte " << k;
        block[k] = kept;
      }
    }
  }
}

// Names are turned into words when the program is compiled, keys when it
// runs: both ways must give the same words.
template <size_t N>
constexpr EdgeWords constantWords(const char (&text)[N]) {
  return edgeWords(std::string_view(text, N - 1));
}

TEST(Bytes, EdgeWordsAreTheSameAtCompileTime) {
  static constexpr std::array kConstant = {
      constantWords(""),           constantWords("a"),         constantWords("ab"),
      constantWords("abc"),        constantWords("Type"),      constantWords("Route"),
      constantWords("\xe4\xb8\xad\xff"), constantWords("Handler"),   constantWords("Members"),
      constantWords("Properties"), constantWords("RequestType\x80"), constantWords("0123456789abcdef"),
  };
  const std::string texts[] = {
      "", "a", "ab", "abc", "Type", "Route", "\xe4\xb8\xad\xff", "Handler", "Members",
      "Properties", "RequestType\x80", "0123456789abcdef",
  };
  static_assert(std::size(kConstant) == std::size(texts));
  for (size_t i = 0; i < std::size(texts); ++i) {
    EdgeWords run = edgeWords(texts[i]);
    EXPECT_EQ(run.head, kConstant[i].head) << texts[i];
    EXPECT_EQ(run.tail, kConstant[i].tail) << texts[i];
  }
}

}  // namespace
