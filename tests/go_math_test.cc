#include "go_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

// Results of Go 1.19's math.Log and math.Exp on x86-64 (with FMA), bit for
// bit. The geometric means of gofmt's alignment rule land on these last
// bits: exp(log(20)) is just below 20, exp(log(24)) just above 24, so a key
// of 50 bytes after one of 20 breaks its column and one of 60 after 24 does
// not. The rest are the far ends of each function's range.
TEST(GoMath, LogAndExpToTheLastBit) {
  struct Case {
    uint64_t x, want;
  };
  const Case logs[] = {
      {std::bit_cast<uint64_t>(3.0), 0x3ff193ea7aad030a},
      {std::bit_cast<uint64_t>(20.0), 0x4007f7427b73e391},
      {std::bit_cast<uint64_t>(24.0), 0x40096ca77c922cf9},
      {std::bit_cast<uint64_t>(50.0), 0x400f4bd2b7ac1baf},
      {std::bit_cast<uint64_t>(100.0), 0x40126bb1bbb55516},
      {std::bit_cast<uint64_t>(400.0), 0x4017f7427b73e391},
      {std::bit_cast<uint64_t>(999992.0), 0x402ba1898d203f36},
      {std::bit_cast<uint64_t>(2.8284271247461903), 0x3ff0a2b23f3bab74},  // the fraction at sqrt(2)/2
      {std::bit_cast<uint64_t>(1e-300), 0xc085963447f87fb5},
      {0, 0xfff0000000000000},                   // -Inf
      {0x7ff0000000000000, 0x7ff0000000000000},  // +Inf
  };
  for (const Case& c : logs) {
    EXPECT_EQ(std::bit_cast<uint64_t>(goLog(std::bit_cast<double>(c.x))), c.want) << std::bit_cast<double>(c.x);
  }
  const Case exps[] = {
      {0x4007f7427b73e391, 0x4033ffffffffffff},  // exp(log(20))
      {0x40096ca77c922cf9, 0x4038000000000001},  // exp(log(24))
      {0x40126bb1bbb55516, 0x4059000000000003},  // exp(log(100))
      {0x4017f7427b73e391, 0x4078fffffffffffe},  // exp(log(400))
      {0xbfe0000000000000, 0x3fe368b2fc6f960a},  // -0.5
      {0x4085e00000000000, 0x7f0d945df4f8ec8e},  // 700
      {0xc087200000000000, 0x0000000000000055},  // -740, a subnormal result
      {0xc06c998478d39f2d, 0x2b4e2bcd5db65fff},  // where the last step's fused multiply-add tells
      {0x4086300000000000, 0x7ff0000000000000},  // 710 overflows
      {0xfff0000000000000, 0},                   // exp(-Inf)
  };
  for (const Case& c : exps) {
    EXPECT_EQ(std::bit_cast<uint64_t>(goExp(std::bit_cast<double>(c.x))), c.want) << std::bit_cast<double>(c.x);
  }
}

}  // namespace
