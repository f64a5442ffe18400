#include "go_quote.h"

#include <cstdint>

#include "bytes.h"
#include "unicode.h"
#include "vec16.h"

namespace {

// Bytes that stand for themselves inside a literal.
constexpr auto kPlainAscii = [] {
  struct Table {
    bool v[256] = {};
  } t;
  for (int b = 0x20; b < 0x7F; ++b) t.v[b] = b != '"' && b != '\\';
  return t;
}();

constexpr uint64_t kEachByte = 0x0101010101010101;

// Bit 7 of each byte of word (byte k holding s[k], as load64 reads them) set
// where the byte is not plain ASCII. Each byte is tested on its own, with no carry
// into its neighbour, so every set bit is exact, not just the lowest.
inline uint64_t notPlainBytes(uint64_t word) {
  uint64_t low = word & (0x7F * kEachByte);
  uint64_t plain = (low + 0x60 * kEachByte) & ~word;  // 0x20 to 0x7F
  for (uint64_t special : {uint64_t{'"'}, uint64_t{'\\'}, uint64_t{0x7F}}) {
    plain &= (low ^ (special * kEachByte)) + 0x7F * kEachByte;
  }
  return ~plain & (0x80 * kEachByte);
}

#if defined(GRANTSMITH_VEC16)
// The bytes among the 16 at p that are not plain ASCII, as mask16 marks them.
inline uint64_t notPlain16(const char* p) {
  Bytes16 v = load16(p);
  // Signed: bytes at or above 0x80 count as below 0x20.
  return mask16(either16(either16(equal16(v, '"'), equal16(v, '\\')),
                         either16(equal16(v, 0x7F), belowSigned16(v, 0x20))));
}
#endif

// Where the run of plain ASCII that starts at i ends, through 16-byte
// vectors where the machine has them and vector is true. Every load lies
// within s: the bytes past a last whole block are read in one block that
// ends where s does, overlapping the bytes already checked, whose bits are
// shifted out; a string shorter than a block reads two that overlap.
template <bool vector>
inline size_t plainAsciiEndBy(std::string_view s, size_t i) {
  const char* p = s.data();
  const size_t n = s.size();
#if defined(GRANTSMITH_VEC16)
  if (vector && n >= 16) {
    auto at = [](uint64_t bits) { return static_cast<size_t>(__builtin_ctzll(bits)) / kMaskBitsPerByte; };
    for (; n - i >= 16; i += 16) {
      if (uint64_t bits = notPlain16(p + i)) return i + at(bits);
    }
    if (i == n) return n;
    uint64_t bits = notPlain16(p + n - 16) >> (kMaskBitsPerByte * (16 - (n - i)));
    return bits ? i + at(bits) : n;
  }
#endif
  if (n - i >= 8) {
    for (; n - i >= 8; i += 8) {
      if (uint64_t bits = notPlainBytes(load64(p + i))) return i + static_cast<size_t>(__builtin_ctzll(bits)) / 8;
    }
    if (i == n) return n;
    uint64_t bits = notPlainBytes(load64(p + n - 8)) >> (8 * (8 - (n - i)));
    return bits ? i + static_cast<size_t>(__builtin_ctzll(bits)) / 8 : n;
  }
  if (n - i >= 4) {
    // Bytes i to i+3 in the low half, the last four in the high half.
    uint64_t bits = notPlainBytes(load32(p + i) | load32(p + n - 4) << 32);
    if (!bits) return n;
    size_t at = static_cast<size_t>(__builtin_ctzll(bits)) / 8;
    return at < 4 ? i + at : n - 8 + at;
  }
  while (i < n && kPlainAscii.v[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}

inline size_t plainAsciiEnd(std::string_view s, size_t i) { return plainAsciiEndBy<true>(s, i); }

// Writes the escape of the character, or the byte that starts no valid
// character, at s[i] to escape, advancing i past it; its length.
size_t escapeAt(std::string_view s, size_t& i, char escape[10]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  size_t start = i;
  char32_t c = decodeUtf8(s, i);
  int digits = 2;
  char kind = 'x';
  if (c == kInvalidUtf8) {
    c = static_cast<unsigned char>(s[start]);
  } else {
    char letter = 0;
    switch (c) {
      case '"': letter = '"'; break;
      case '\\': letter = '\\'; break;
      case 0x07: letter = 'a'; break;
      case 0x08: letter = 'b'; break;
      case 0x0C: letter = 'f'; break;
      case 0x0A: letter = 'n'; break;
      case 0x0D: letter = 'r'; break;
      case 0x09: letter = 't'; break;
      case 0x0B: letter = 'v'; break;
      default: break;
    }
    if (letter) {
      escape[0] = '\\';
      escape[1] = letter;
      return 2;
    }
    if (c >= 0x10000) {
      kind = 'U';
      digits = 8;
    } else if (c >= 0x20 && c != 0x7F) {
      kind = 'u';
      digits = 4;
    }
  }
  escape[0] = '\\';
  escape[1] = kind;
  for (int k = 0; k < digits; ++k) escape[2 + k] = kDigits[(c >> (4 * (digits - 1 - k))) & 15];
  return 2 + static_cast<size_t>(digits);
}

// verbatimEnd from a byte at or above 0x80: printable characters of any
// script, and the plain ASCII between them.
[[gnu::noinline]] size_t verbatimEndPastAscii(std::string_view s, size_t i) {
  const size_t n = s.size();
  for (;;) {
    size_t next = i;
    char32_t c = decodeUtf8(s, next);
    if (c == kInvalidUtf8 || !isPrintable(c)) return i;
    i = next;
    if (i == n) return n;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      i = plainAsciiEnd(s, i);
      if (i == n || static_cast<unsigned char>(s[i]) < 0x80) return i;
    }
  }
}

// Where the run of bytes from s[i] that stand for themselves ends: plain
// ASCII and printable characters. Most strings are plain ASCII throughout:
// that scan alone is inline.
inline size_t verbatimEnd(std::string_view s, size_t i) {
  i = plainAsciiEnd(s, i);
  if (i == s.size() || static_cast<unsigned char>(s[i]) < 0x80) return i;
  return verbatimEndPastAscii(s, i);
}

// quotedBodySize of what follows the verbatim run that ends at i.
[[gnu::noinline]] size_t escapedSize(std::string_view s, size_t i) {
  size_t size = i;
  for (;;) {
    char escape[10];
    size += escapeAt(s, i, escape);
    size_t end = verbatimEnd(s, i);
    size += end - i;
    if (end == s.size()) return size;
    i = end;
  }
}

}  // namespace

size_t quotedBodySize(std::string_view s) {
  size_t end = verbatimEnd(s, 0);
  return end == s.size() ? end : escapedSize(s, end);
}

size_t quotedBodyWidth(std::string_view s) {
  size_t width = 0;
  for (size_t i = 0;;) {
    // A verbatim run is valid UTF-8: a character for each byte that is not
    // a continuation byte.
    size_t end = verbatimEnd(s, i);
    for (; i < end; ++i) width += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    if (end == s.size()) return width;
    char escape[10];
    width += escapeAt(s, i, escape);  // an escape is ASCII
  }
}

void appendQuotedBody(std::string& out, std::string_view s) {
  // Bytes that stand for themselves go in one append per run.
  for (size_t i = 0;;) {
    size_t end = verbatimEnd(s, i);
    out.append(s.data() + i, end - i);
    if (end == s.size()) return;
    i = end;
    char escape[10];
    out.append(escape, escapeAt(s, i, escape));
  }
}

void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  appendQuotedBody(out, s);
  out += '"';
}

size_t quoteCut(std::string_view s, size_t limit) {
  // Bytes after a valid character's first are continuation bytes, which no
  // valid character starts with: a character that spans limit starts at
  // most 3 bytes before it and is found by decoding from there.
  for (size_t back = 1; back <= 3 && back <= limit; ++back) {
    size_t end = limit - back;
    if (decodeUtf8(s, end) != kInvalidUtf8 && end > limit) return limit - back;
  }
  return limit;
}

size_t plainAsciiEndVector(std::string_view s, size_t i) { return plainAsciiEndBy<true>(s, i); }

size_t plainAsciiEndPortable(std::string_view s, size_t i) { return plainAsciiEndBy<false>(s, i); }
