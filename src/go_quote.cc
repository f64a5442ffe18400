#include "go_quote.h"

#include <atomic>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hex.h"
#include "unicode.h"

namespace {

// Bytes that stand for themselves inside a literal.
constexpr auto kPlainAscii = [] {
  struct Table {
    bool v[256] = {};
  } t;
  for (int b = 0x20; b < 0x7F; ++b) t.v[b] = b != '"' && b != '\\';
  return t;
}();

// Where the run of printable ASCII other than '"' and '\\' that starts at i
// ends, as far as whole 16-byte blocks tell; the caller checks the rest.
size_t plainAsciiRun(std::string_view s, size_t i) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i space = _mm_set1_epi8(0x20);
  for (; i + 16 <= s.size(); i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    // Signed compare: bytes at or above 0x80 count as below 0x20.
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                               _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmplt_epi8(v, space)));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (bits) return i + static_cast<size_t>(__builtin_ctz(bits));
  }
#else
  (void)s;
#endif
  return i;
}

// One bit per character below U+10000, printable or not, taken from the data
// isPrintable reads, so the two always agree. A block of 64 is looked up when
// quoting first meets one of its characters: start-up stays cheap, and text
// in a few scripts touches few blocks. Filling a block twice at once is
// harmless, both writing the same bits.
std::atomic<uint64_t> gBmpPrintable[0x10000 / 64];
std::atomic<uint64_t> gBmpFilled[0x10000 / 64 / 64];  // one bit per block

[[gnu::noinline]] void fillBmpBlock(uint32_t block) {
  uint64_t bits = 0;
  for (uint32_t k = 0; k < 64; ++k) {
    if (isPrintable(block * 64 + k)) bits |= uint64_t{1} << k;
  }
  gBmpPrintable[block].store(bits, std::memory_order_relaxed);
  gBmpFilled[block / 64].fetch_or(uint64_t{1} << (block % 64), std::memory_order_release);
}

inline bool bmpPrintable(char32_t c) {
  uint32_t block = c / 64;
  if (!((gBmpFilled[block / 64].load(std::memory_order_acquire) >> (block % 64)) & 1)) fillBmpBlock(block);
  return (gBmpPrintable[block].load(std::memory_order_relaxed) >> (c % 64)) & 1;
}

// Where the run of printable two- and three-byte characters that starts at i
// ends: the characters of most non-Latin text, decoded inline and looked up
// in the bit table. The character there, if any, is left to the caller.
size_t printableBmpRun(std::string_view s, size_t i) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  for (;;) {
    unsigned b0 = i < n ? p[i] : 0;
    char32_t c;
    size_t length;
    if (b0 >= 0xE0 && b0 <= 0xEF && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
      c = ((b0 & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return i;  // overlong or a surrogate
      length = 3;
    } else if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      c = ((b0 & 0x1F) << 6) | (p[i + 1] & 0x3F);
      length = 2;
    } else {
      return i;
    }
    if (!bmpPrintable(c)) return i;
    i += length;
  }
}

}  // namespace

void appendQuotedBody(std::string& out, std::string_view s) {
  // Bytes that stand for themselves (plain ASCII and printable characters)
  // gather into one run from verbatim, appended once an escape or the end
  // comes, rather than character by character.
  size_t verbatim = 0;
  size_t i = 0;
  while (i < s.size()) {
    i = plainAsciiRun(s, i);
    while (i < s.size() && kPlainAscii.v[static_cast<unsigned char>(s[i])]) ++i;
    if (i >= s.size()) break;
    if (static_cast<unsigned char>(s[i]) >= 0x80) {
      i = printableBmpRun(s, i);
      if (i >= s.size()) break;
      if (static_cast<unsigned char>(s[i]) < 0x80) continue;
    }
    size_t start = i;
    char32_t c = decodeUtf8(s, i);
    if (c >= 0x80 && c != kInvalidUtf8 && isPrintable(c)) continue;
    out.append(s.data() + verbatim, start - verbatim);
    verbatim = i;
    if (c == kInvalidUtf8) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[start]), 2);
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case 0x07: out += "\\a"; continue;
      case 0x08: out += "\\b"; continue;
      case 0x0C: out += "\\f"; continue;
      case 0x0A: out += "\\n"; continue;
      case 0x0D: out += "\\r"; continue;
      case 0x09: out += "\\t"; continue;
      case 0x0B: out += "\\v"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      appendHex(out, c, 2);
    } else if (c < 0x10000) {
      out += "\\u";
      appendHex(out, c, 4);
    } else {
      out += "\\U";
      appendHex(out, c, 8);
    }
  }
  out.append(s.data() + verbatim, s.size() - verbatim);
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
