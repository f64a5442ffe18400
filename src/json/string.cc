// The byte-wise paths through strings: those the masks leave to them (escapes
// to decode, bytes at or above 0x80 to check, strings that cross a refill or
// pass the index's reach), and the messages for faults inside strings.
#include <cstring>
#include <string>

#include "hex.h"
#include "json/reader.h"
#include "json/string.h"
#include "unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A valid three-byte sequence from U+1000 to U+CFFF or U+E000 to U+FFFF:
// neither overlong nor a surrogate, whatever its continuation bytes.
inline bool isPlainThreeByte(const char* p) {
  unsigned b0 = static_cast<unsigned char>(p[0]);
  unsigned b1 = static_cast<unsigned char>(p[1]);
  unsigned b2 = static_cast<unsigned char>(p[2]);
  return b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && (b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80;
}

}  // namespace

std::string describeByte(const char* p) {
  unsigned char b = static_cast<unsigned char>(*p);
  if (b >= 0x20 && b < 0x7F) {
    std::string s = "'";
    s += static_cast<char>(b);
    s += '\'';
    return s;
  }
  std::string s = b < 0x80 ? "U+00" : "byte 0x";
  appendHex(s, b, 2, true);
  return s;
}

size_t findStringSpecialScalar(const char* p, bool nonAscii) {
  unsigned char mask = nonAscii ? (kJsonSpecial | kJsonNonAscii) : kJsonSpecial;
  size_t i = 0;
  while (!(jsonClass(p[i]) & mask)) ++i;
  return i;
}

size_t findStringSpecial(const char* p, bool nonAscii) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i space = _mm_set1_epi8(0x20);
  for (size_t i = 0;; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash));
    if (nonAscii) {
      // Signed compare: bytes at or above 0x80 are negative, so below 0x20 too.
      hit = _mm_or_si128(hit, _mm_cmplt_epi8(v, space));
    } else {
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(v, below), v));
    }
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (bits) return i + static_cast<size_t>(__builtin_ctz(bits));
  }
#else
  return findStringSpecialScalar(p, nonAscii);
#endif
}

// p_ is just past the opening quote. Scans to the closing quote; when the
// string lies in the window and holds no escape and only valid UTF-8, the
// result is a view into the window, otherwise it is decoded into `decoded`.
// A string that reaches the end of the window goes the decoding way too, so
// the window never has to grow for one.
bool JsonReader::scanString(std::string_view* out, ByteBuffer& decoded) {
  const char* start = p_;  // nothing below refills the window
  lastAscii_ = true;
  for (;;) {
    p_ += findStringSpecial(p_, true);
    unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      *out = std::string_view(start, static_cast<size_t>(p_ - start));
      ++p_;
      return true;
    }
    if (c >= 0x80) {
      lastAscii_ = false;
      if (skipValidUtf8Run() == Utf8Run::Done) continue;
    } else if (c != '\\') {
      if (p_ < end()) return failAt(p_, "invalid control character " + describeByte(p_) + " in string");
      if (window_.finished()) return failAt(p_, "unexpected end of input in string");
    }
    decoded.clear();
    decoded.append(start, static_cast<size_t>(p_ - start));
    lastAscii_ = false;  // escapes may stand for anything
    if (!decodeRest(decoded)) return false;
    *out = decoded.view();
    return true;
  }
}

// Steps over the run of valid multi-byte characters at p_. Stops at an ASCII
// byte, at a byte that starts no valid character, or where fewer than four
// bytes are left in the window of an input that goes on.
JsonReader::Utf8Run JsonReader::skipValidUtf8Run() {
  do {
    if (end() - p_ < 4 && !window_.finished()) return Utf8Run::NeedMore;
    if (isPlainThreeByte(p_)) {  // most CJK text
      p_ += 3;
      continue;
    }
    size_t i = 0;
    if (decodeUtf8(std::string_view(p_, static_cast<size_t>(end() - p_)), i) == kInvalidUtf8) {
      return Utf8Run::Invalid;
    }
    p_ += i;
  } while (static_cast<unsigned char>(*p_) >= 0x80);
  return Utf8Run::Done;
}

// Decodes up to the closing quote, appending to decoded; p_ is at the first
// byte that needs decoding. Nothing behind p_ is kept in the window.
bool JsonReader::decodeRest(ByteBuffer& decoded) {
  for (;;) {
    size_t run = findStringSpecial(p_, true);
    decoded.append(p_, run);
    p_ += run;
    unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c >= 0x80) {
      const char* start = p_;
      Utf8Run result = skipValidUtf8Run();
      decoded.append(start, static_cast<size_t>(p_ - start));
      if (result == Utf8Run::Invalid) {
        appendUtf8(decoded, kReplacementChar);
        ++p_;
      } else if (result == Utf8Run::NeedMore) {
        more();  // the cut character comes whole into the window
      }
      continue;
    }
    if (c != '\\') {
      if (p_ >= end()) {
        if (more()) continue;
        return failAt(p_, "unexpected end of input in string");
      }
      return failAt(p_, "invalid control character " + describeByte(p_) + " in string");
    }
    ensure(12);  // the longest escape: a surrogate pair
    if (!escapeLength(p_)) return failEscape(p_);
    if (char c = shortEscape(p_[1])) {
      decoded.push(c);
      p_ += 2;
      continue;
    }
    size_t length;
    appendUtf8(decoded, unicodeEscape(p_, length));
    p_ += length;
  }
}

// Decodes the string body [from, to), which lies in the window, into out,
// which has room for three times its length and kDecodeSlack bytes more, as
// decodeRest does but in one pass with no refill: runs are copied 16 bytes
// at a time. False at a control byte, a malformed escape or a character the
// window's end may cut, which decodeRest then describes or reads on.
bool JsonReader::decodeInWindow(const char* from, const char* to, char* out, size_t& used) const {
  const char* p = from;
  char* dst = out;
  for (;;) {
    size_t run = findStringSpecial(p, true);
    copyRunOver(dst, p, run);
    p += run;
    dst += run;
    if (p == to) break;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      do {
        if (end() - p < 4 && !window_.finished()) return false;
        if (isPlainThreeByte(p)) {
          std::memcpy(dst, p, 3);
          dst += 3;
          p += 3;
          continue;
        }
        size_t i = 0;
        if (decodeUtf8(std::string_view(p, static_cast<size_t>(end() - p)), i) == kInvalidUtf8) {
          dst += encodeUtf8(kReplacementChar, dst);
        } else {
          std::memcpy(dst, p, i);
          dst += i;
        }
        p += i;
      } while (static_cast<unsigned char>(*p) >= 0x80);
      continue;
    }
    if (c != '\\') return false;
    size_t length = escapeLength(p);
    if (!length || p + length > to) return false;
    if (char escaped = shortEscape(p[1])) {
      *dst++ = escaped;
      p += 2;
      continue;
    }
    dst += encodeUtf8(unicodeEscape(p, length), dst);
    p += length;
  }
  used = static_cast<size_t>(dst - out);
  return true;
}

// p_ is just past the opening quote. Only the syntax matters here, so bytes
// at or above 0x80 need no look.
bool JsonReader::skipStringBody() {
  for (;;) {
    p_ += findStringSpecial(p_, false);
    char c = *p_;
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c == '\\') {
      ensure(6);
      size_t length = escapeLength(p_);
      if (!length) return failEscape(p_);
      p_ += length;
      continue;
    }
    if (p_ >= end()) {
      if (more()) continue;
      return failAt(p_, "unexpected end of input in string");
    }
    return failAt(p_, "invalid control character " + describeByte(p_) + " in string");
  }
}

bool JsonReader::failEscape(const char* at) {
  if (at[1] == 'u') return failAt(at, "invalid \\u escape in string");
  if (at + 1 >= end()) return failAt(at + 1, "unexpected end of input in string");
  return failAt(at, "invalid escape " + describeByte(at + 1) + " in string");
}
