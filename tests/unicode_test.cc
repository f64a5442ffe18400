// White space and characters that do not print, as the warnings see them.
#include "unicode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Unicode, WhiteSpaceIsGosSet) {
  // unicode.IsSpace: Latin-1's six and U+0085, U+00A0, then White_Space.
  std::set<char32_t> space = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c = 0x2000; c <= 0x200A; ++c) space.insert(c);
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (isSpace(c) != (space.count(c) > 0)) ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c);
  }
  EXPECT_FALSE(isSpace(kInvalidUtf8));
}

TEST(Unicode, TrimSpace) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {" a b ", "a b"},
      {"\u00a0perm\u3000", "perm"},
      {"\u0085x\u2028\u2029", "x"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // a zero-width space is no white space
      {"x\xa0", "x\xa0"},                  // nor a lone continuation byte
      {"\xe3\x80", "\xe3\x80"},            // nor a cut-off character
      {"a\xe3\x80\x80", "a"},
      {"\xe3\x80\x80\xe3\x80\x80", ""},
      {"我 ", "我"},
  };
  for (const Case& c : cases) EXPECT_EQ(trimSpace(c.in), c.want) << c.in;
}

TEST(Unicode, NonPrintable) {
  // Every ASCII byte on its own, against the rule byte by byte.
  for (int byte = 0; byte < 0x80; ++byte) {
    std::string s = "ab" + std::string(1, static_cast<char>(byte)) + "cd";
    EXPECT_EQ(hasNonPrintable(s), byte < 0x20 || byte == 0x7F) << byte;
  }
  EXPECT_FALSE(hasNonPrintable(""));
  EXPECT_FALSE(hasNonPrintable("查看订单"));
  EXPECT_TRUE(hasNonPrintable("查看订单\u200b"));
  EXPECT_TRUE(hasNonPrintable("a\u00a0b"));
  EXPECT_TRUE(hasNonPrintable("\u0085"));
  EXPECT_TRUE(hasNonPrintable("\xff"));
}

}  // namespace
