#include "go_quote.h"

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
