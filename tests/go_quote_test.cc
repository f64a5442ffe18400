#include "go_quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string goQuoted(std::string_view s) {
  std::string out;
  appendQuoted(out, s);
  return out;
}

TEST(GoQuote, QuotedForm) {
  struct Case {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"", "\"\""},
      {"plain /a:b", "\"plain /a:b\""},
      {"查看用户", "\"查看用户\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string_view("\0\x01\x1f\x7f", 4), "\"\\x00\\x01\\x1f\\x7f\""},
      {"\xC2\xA0", "\"\\u00a0\""},          // no-break space
      {"\xE2\x80\xA8", "\"\\u2028\""},      // line separator
      {"\xEF\xBB\xBF", "\"\\ufeff\""},      // byte-order mark
      {"\xEE\x80\x80", "\"\\ue000\""},      // private use
      {"\xC2\x85\xC2\xAD", "\"\\u0085\\u00ad\""},
      {"\xE3\x80\x80", "\"\\u3000\""},      // ideographic space is Zs
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // emoji, a symbol
      {"\xF3\xA0\x80\x81", "\"\\U000e0001\""},       // a format character beyond U+FFFF
      {"\xF4\x8F\xBF\xBF", "\"\\U0010ffff\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},          // the replacement character prints
      {"\xCC\x81\xD9\xA3", "\"\xCC\x81\xD9\xA3\""},  // a mark and an Arabic-Indic digit
      {"a\xFF" "b", "\"a\\xffb\""},
      {"\xE4\xB8", "\"\\xe4\\xb8\""},
      {"\xED\xA0\x80", "\"\\xed\\xa0\\x80\""},
      {"\xC0\xAF", "\"\\xc0\\xaf\""},
      {"`*/ // ${x}", "\"`*/ // ${x}\""},
      // Printable characters kept around escapes of every kind.
      {"用户\n名\xFF" "é\xC2\xA0x\"", "\"用户\\n名\\xffé\\u00a0x\\\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(goQuoted(c.in), c.want) << c.in;

  // Long strings go through the block scan: specials at every offset.
  for (size_t at = 0; at < 40; ++at) {
    std::string plain(at, 'p');
    for (auto [special, escaped] : {std::pair<std::string_view, std::string_view>{"\"", "\\\""},
                                    {"\\", "\\\\"}, {"\x7f", "\\x7f"}, {"\n", "\\n"},
                                    {"\xC2\xA0", "\\u00a0"}, {"\xE4\xB8\xAD", "\xE4\xB8\xAD"}}) {
      std::string in = plain;
      in.append(special).append(plain);
      std::string want = "\"";
      want.append(plain).append(escaped).append(plain).append("\"");
      EXPECT_EQ(goQuoted(in), want) << at;
    }
  }
}

}  // namespace
