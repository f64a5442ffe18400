#include "json/block_classifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "json/block_index.h"

namespace {

std::string maskText(uint64_t bits, size_t n = 64) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (bits >> i) & 1 ? 'x' : '.';
  return s;
}

// A block of text padded with spaces to 64 bytes.
std::string blockOf(std::string_view text) {
  std::string block(text);
  block.resize(64, ' ');
  return block;
}

TEST(BlockClassifier, EveryKernelAgreesWithScalar) {
  std::mt19937_64 random(7);
  std::string block(64, '\0');
  auto check = [&](const char* what) {
    BlockMasks want;
    classifyScalar(block.data(), 1, &want);
    for (const Classifier& kernel : allClassifiers()) {
      BlockMasks got;
      kernel.classify(block.data(), 1, &got);
      ASSERT_EQ(maskText(got.quote), maskText(want.quote)) << kernel.name << " " << what;
      ASSERT_EQ(maskText(got.backslash), maskText(want.backslash)) << kernel.name << " " << what;
      ASSERT_EQ(maskText(got.space), maskText(want.space)) << kernel.name << " " << what;
      ASSERT_EQ(maskText(got.control), maskText(want.control)) << kernel.name << " " << what;
      ASSERT_EQ(maskText(got.high), maskText(want.high)) << kernel.name << " " << what;
    }
  };
  // Every byte value at every position, on a background of 'a'.
  for (int value = 0; value < 256; ++value) {
    for (size_t at = 0; at < 64; ++at) {
      block.assign(64, 'a');
      block[at] = static_cast<char>(value);
      check("one byte");
    }
  }
  for (int round = 0; round < 20000; ++round) {
    for (char& c : block) c = static_cast<char>(random());
    check("random");
  }
  // Several blocks at a call land each in its own slot.
  std::string blocks(64 * 3, '\0');
  for (char& c : blocks) c = static_cast<char>(random());
  BlockMasks want[3];
  for (int i = 0; i < 3; ++i) classifyScalar(blocks.data() + 64 * i, 1, &want[i]);
  for (const Classifier& kernel : allClassifiers()) {
    BlockMasks got[3];
    kernel.classify(blocks.data(), 3, got);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(got[i].quote, want[i].quote) << kernel.name << " " << i;
      EXPECT_EQ(got[i].space, want[i].space) << kernel.name << " " << i;
      EXPECT_EQ(got[i].high, want[i].high) << kernel.name << " " << i;
    }
  }
}

TEST(BlockClassifier, EveryKernelCountsLineFeedsAsTheScalarOneDoes) {
  // Runs of every length around the vector widths, and long enough that a
  // byte's count of hits passes 255 before the counts are added up; the
  // bytes around the run are line feeds too, which no count may read.
  std::string text(20000, '\n');
  std::mt19937_64 random(5);
  for (size_t i = 0; i < text.size(); ++i) {
    if (i % 7 && random() % 3) text[i] = static_cast<char>(random());
  }
  for (size_t i = 9000; i < 18000; ++i) text[i] = '\n';
  for (const Classifier& kernel : allClassifiers()) {
    for (size_t from : {size_t{1}, size_t{3}, size_t{17}}) {
      for (size_t length = 0; length < 200; ++length) {
        const char* at = text.data() + from;
        ASSERT_EQ(kernel.countLineFeeds(at, at + length), countLineFeedsScalar(at, at + length))
            << kernel.name << " " << from << " " << length;
      }
    }
    const char* whole = text.data() + 1;
    EXPECT_EQ(kernel.countLineFeeds(whole, whole + text.size() - 2), countLineFeedsScalar(whole, whole + text.size() - 2))
        << kernel.name;
  }
  EXPECT_EQ(countLineFeedsScalar(text.data() + 9000, text.data() + 18000), 9000u);
}

// Every kernel agrees with scalar, so a build that fell back to it would pass
// the test above: the vector kernel must be the one chosen.
TEST(BlockClassifier, BestIsTheProcessorsVectorKernel) {
#if defined(__aarch64__)
  EXPECT_STREQ(bestClassifier().name, "neon");
#elif defined(__x86_64__)
  __builtin_cpu_init();
  const char* best = "sse2";
  if (__builtin_cpu_supports("avx2")) best = "avx2";
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) best = "avx512";
  EXPECT_STREQ(bestClassifier().name, best);
#endif
  EXPECT_STREQ(allClassifiers().back().name, "scalar");
}

TEST(BlockClassifier, ScalarClassesByHand) {
  std::string block = blockOf("{\"a\\\\\":[1,\t\r\n\x01\x7F\x80\xFF]}");
  BlockMasks m;
  classifyScalar(block.data(), 1, &m);
  EXPECT_EQ(maskText(m.quote, 19), ".x...x.............");
  EXPECT_EQ(maskText(m.backslash, 19), "...xx..............");
  EXPECT_EQ(maskText(m.space, 19), "..........xxx......");
  EXPECT_EQ(maskText(m.control, 19), "..........xxxx.....");
  EXPECT_EQ(maskText(m.high, 19), "...............xx..");
  EXPECT_EQ(m.space >> 19, ~uint64_t{0} >> 19);  // the padding
}

// The escaped bytes by the definition: each byte after a backslash that is
// not itself escaped.
uint64_t escapedByDefinition(uint64_t backslash, uint64_t& carry) {
  uint64_t escaped = 0;
  bool next = carry != 0;
  for (int i = 0; i < 64; ++i) {
    if (next) escaped |= uint64_t{1} << i;
    next = ((backslash >> i) & 1) && !next;
  }
  carry = next;
  return escaped;
}

TEST(BlockIndex, EscapedBytesFollowOddBackslashRuns) {
  struct Case {
    std::string_view text;
    uint64_t carryIn;
    std::string_view want;  // escaped bytes
    uint64_t carryOut;
  } cases[] = {
      {"a\\\"b", 0, "..x.", 0},
      {"\\\\\"", 0, ".x.", 0},           // an even run escapes nothing after it
      {"\\\\\\\"", 0, ".x.x", 0},        // an odd one escapes the quote
      {"\\\"", 1, "x.", 0},              // the first backslash is escaped from before
      {"\\\\\"", 1, "x.x", 0},
  };
  for (const Case& c : cases) {
    std::string block = blockOf(c.text);
    BlockMasks m;
    classifyScalar(block.data(), 1, &m);
    BlockCarry carry;
    carry.escaped = c.carryIn;
    EXPECT_EQ(maskText(escapedBytes(m.backslash, carry), c.want.size()), c.want) << c.text;
    EXPECT_EQ(carry.escaped, c.carryOut) << c.text;
  }
  // A run reaching the end of the block carries into the next.
  std::string block = std::string(63, 'a') + "\\";
  BlockMasks m;
  classifyScalar(block.data(), 1, &m);
  BlockCarry carry;
  escapedBytes(m.backslash, carry);
  EXPECT_EQ(carry.escaped, 1u);

  std::mt19937_64 random(11);
  for (int round = 0; round < 200000; ++round) {
    uint64_t backslash = random() & random();
    if (round % 3 == 0) backslash |= random();
    uint64_t carryIn = random() & 1;
    BlockCarry carry;
    carry.escaped = carryIn;
    uint64_t want = carryIn;
    uint64_t wantEscaped = escapedByDefinition(backslash, want);
    ASSERT_EQ(escapedBytes(backslash, carry), wantEscaped) << std::hex << backslash << " " << carryIn;
    ASSERT_EQ(carry.escaped, want) << std::hex << backslash << " " << carryIn;
  }
}

TEST(BlockIndex, PrefixXor) {
  EXPECT_EQ(prefixXor(0), 0u);
  EXPECT_EQ(prefixXor(1), ~uint64_t{0});
  EXPECT_EQ(maskText(prefixXor(0b100010), 8), ".xxxx...");
  EXPECT_EQ(prefixXor(uint64_t{1} << 63), uint64_t{1} << 63);
}

TEST(BlockIndex, MarksStringsAndTokens) {
  struct Case {
    std::string_view text;
    std::string_view inString, tokens, special, escapes, high;
  } cases[] = {
      {R"({"ab": [1, true]})",
       ".xxx.............",
       "xx..xx.xxx.xxxxxx",
       ".................",
       ".................",
       "................."},
      // \" and \\ stand for themselves: only their backslashes are marked.
      {R"(["a\"b", "\\"])",
       ".xxxxx...xxx..",
       "xx....xx.x..xx",
       "..............",
       "...x......x...",
       ".............."},
      // A control byte, and the escaped byte of any other escape.
      {"[\"\xC3\xA9\x01\\u00e9\\n\\\x02\"]",
       ".xxxxxxxxxxxxxx..",
       "xx.............xx",
       "....x.x.....x.x..",
       ".....x.....x.x...",
       "..xx............."},
      // Bytes outside strings are tokens whatever they are.
      {"\\ \x80 \x01",
       ".....",
       "x.x.x",
       ".....",
       ".....",
       "....."},
  };
  for (const Case& c : cases) {
    std::string block = blockOf(c.text);
    BlockMasks m;
    classifyScalar(block.data(), 1, &m);
    BlockCarry carry;
    BlockIndex index = indexBlock(m, ~uint64_t{0}, carry);
    size_t n = c.inString.size();
    EXPECT_EQ(maskText(index.inString, n), c.inString) << c.text;
    EXPECT_EQ(maskText(index.tokens, n), c.tokens) << c.text;
    EXPECT_EQ(maskText(index.special, n), c.special) << c.text;
    EXPECT_EQ(maskText(index.escapes, n), c.escapes) << c.text;
    EXPECT_EQ(maskText(index.high, n), c.high) << c.text;
    EXPECT_EQ(carry.inString, 0u) << c.text;
  }
}

TEST(BlockIndex, StringsCarryAcrossBlocksAndPaddingIsIgnored) {
  // A string opened in one block, its escaped quote split by the boundary,
  // and an escaped t split the same way.
  std::string first = std::string(60, ' ') + "\"ab\\";
  std::string second = "\"cd" + std::string(60, ' ') + "\\";
  std::string third = blockOf("t\" x");
  BlockCarry carry;
  BlockMasks m;
  classifyScalar(first.data(), 1, &m);
  BlockIndex one = indexBlock(m, ~uint64_t{0}, carry);
  EXPECT_EQ(carry.inString, ~uint64_t{0});
  EXPECT_EQ(carry.escaped, 1u);
  EXPECT_EQ(maskText(one.escapes >> 60, 4), "...x");
  EXPECT_EQ(one.special, 0u);
  classifyScalar(second.data(), 1, &m);
  BlockIndex two = indexBlock(m, ~uint64_t{0}, carry);
  EXPECT_EQ(maskText(two.inString, 6), "xxxxxx");
  EXPECT_EQ(two.tokens, 0u);
  EXPECT_EQ(two.special, 0u);  // the escaped quote
  EXPECT_EQ(two.escapes >> 63, 1u);
  EXPECT_EQ(carry.escaped, 1u);
  classifyScalar(third.data(), 1, &m);
  BlockIndex three = indexBlock(m, ~uint64_t{0}, carry);
  EXPECT_EQ(maskText(three.special, 4), "x...");  // the escaped t
  EXPECT_EQ(maskText(three.tokens, 4), ".x.x");
  EXPECT_EQ(carry.inString, 0u);

  // Past the valid bytes, the zero padding marks nothing.
  std::string padded(64, '\0');
  std::memcpy(padded.data(), "[\"a", 3);
  BlockCarry fresh;
  classifyScalar(padded.data(), 1, &m);
  BlockIndex part = indexBlock(m, 0b111, fresh);
  EXPECT_EQ(part.tokens, 0b011u);
  EXPECT_EQ(part.special, 0u);
}

}  // namespace
