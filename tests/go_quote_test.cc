#include "go_quote.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "unicode.h"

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

std::string hexDigits(uint32_t value, int digits) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 15];
  return out;
}

// The quoted form of one character by the rules, its printability checked
// on its own through isPrintable.
std::string quotedChar(char32_t c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case 0x07: return "\\a";
    case 0x08: return "\\b";
    case 0x0C: return "\\f";
    case 0x0A: return "\\n";
    case 0x0D: return "\\r";
    case 0x09: return "\\t";
    case 0x0B: return "\\v";
    default: break;
  }
  if (isPrintable(c)) {
    std::string out;
    appendUtf8(out, c);
    return out;
  }
  if (c < 0x20 || c == 0x7F) return "\\x" + hexDigits(c, 2);
  if (c < 0x10000) return "\\u" + hexDigits(c, 4);
  return "\\U" + hexDigits(c, 8);
}

// Every character, alone between printable ones and in runs of 64 with its
// neighbours, quotes as the per-character rules say; so do the three-byte
// forms of surrogates, which are no characters.
TEST(GoQuote, EveryCharacterAsThePerCharacterCheckSays) {
  const std::string han = "\xE4\xB8\xAD";  // U+4E2D, printable
  std::string run, runWant;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    std::string in, want;
    if (c >= 0xD800 && c <= 0xDFFF) {
      for (uint32_t byte : {0xEDu, 0x80 | ((c >> 6) & 0x3F), 0x80 | (c & 0x3F)}) {
        in += static_cast<char>(byte);
        want += "\\x" + hexDigits(byte, 2);
      }
    } else {
      appendUtf8(in, c);
      want = quotedChar(c);
    }
    ASSERT_EQ(goQuoted(han + in + han), "\"" + han + want + han + "\"") << std::hex << static_cast<uint32_t>(c);
    run += in;
    runWant += want;
    if (c % 64 == 63) {
      ASSERT_EQ(goQuoted(run), "\"" + runWant + "\"") << "run ending at " << std::hex << static_cast<uint32_t>(c);
      run.clear();
      runWant.clear();
    }
  }
}

// The plain-ASCII scans, the vector one and the portable one, against the
// rule itself, byte by byte: every byte value, then the first byte to quote
// at every offset from every start, with the bytes before the start ones
// that need quoting, which a scan must not find.
bool plainByte(unsigned char b) { return b >= 0x20 && b < 0x7F && b != '"' && b != '\\'; }

size_t plainEndByRule(std::string_view s, size_t i) {
  while (i < s.size() && plainByte(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

TEST(GoQuote, PlainAsciiScansStopAtTheFirstByteToQuote) {
  struct Scan {
    const char* name;
    size_t (*end)(std::string_view, size_t);
  } scans[] = {{"vector", plainAsciiEndVector}, {"portable", plainAsciiEndPortable}};
  for (const Scan& scan : scans) {
    for (size_t n : {1, 5, 8, 15, 16, 17, 33}) {
      for (int b = 0; b < 256; ++b) {
        std::string s(n, static_cast<char>(b));
        EXPECT_EQ(scan.end(s, 0), plainByte(static_cast<unsigned char>(b)) ? n : 0) << scan.name << " " << b;
      }
    }
    for (size_t n = 0; n <= 40; ++n) {
      for (size_t start = 0; start <= n; ++start) {
        for (size_t at = start; at <= n; ++at) {
          for (char stop : {'\0', '\x1f', '"', '\\', '\x7f', '\x80', '\xff'}) {
            std::string s(start, '"');
            s.append(n - start, 'p');
            if (at < n) s[at] = stop;
            size_t got = scan.end(s, start);
            ASSERT_EQ(got, plainEndByRule(s, start)) << scan.name << ": length " << n << ", from " << start << ", at " << at;
          }
        }
      }
    }
  }
}

}  // namespace
