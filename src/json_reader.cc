#include "json_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Character classes for the hot loops.
constexpr unsigned char kSpace = 1;
constexpr unsigned char kSpecial = 2;      // '"', '\\' or below 0x20
constexpr unsigned char kNonAscii = 4;     // at or above 0x80

constexpr auto kClass = [] {
  struct Table {
    unsigned char v[256] = {};
  } t;
  for (int c = 0; c < 0x20; ++c) t.v[c] = kSpecial;
  t.v[static_cast<unsigned char>('"')] = kSpecial;
  t.v[static_cast<unsigned char>('\\')] = kSpecial;
  for (int c = 0x80; c < 0x100; ++c) t.v[c] = kNonAscii;
  t.v[static_cast<unsigned char>(' ')] |= kSpace;
  t.v[static_cast<unsigned char>('\t')] |= kSpace;
  t.v[static_cast<unsigned char>('\n')] |= kSpace;
  t.v[static_cast<unsigned char>('\r')] |= kSpace;
  return t;
}();

inline unsigned char cls(char c) { return kClass.v[static_cast<unsigned char>(c)]; }

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at p as a code unit, or -1.
inline int hex4(const char* p) {
  int a = hexValue(p[0]), b = hexValue(p[1]), c = hexValue(p[2]), d = hexValue(p[3]);
  if ((a | b | c | d) < 0) return -1;
  return (a << 12) | (b << 8) | (c << 4) | d;
}

// A valid three-byte sequence from U+1000 to U+CFFF or U+E000 to U+FFFF:
// neither overlong nor a surrogate, whatever its continuation bytes.
inline bool isPlainThreeByte(const char* p) {
  unsigned b0 = static_cast<unsigned char>(p[0]);
  unsigned b1 = static_cast<unsigned char>(p[1]);
  unsigned b2 = static_cast<unsigned char>(p[2]);
  return b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && (b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80;
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }



// A byte shown in a message: 'x' for printable ASCII, U+XXXX otherwise.
std::string describeByte(const char* p) {
  unsigned char b = static_cast<unsigned char>(*p);
  if (b >= 0x20 && b < 0x7F) {
    std::string s = "'";
    s += static_cast<char>(b);
    s += '\'';
    return s;
  }
  static const char hex[] = "0123456789ABCDEF";
  std::string s = b < 0x80 ? "U+00" : "byte 0x";
  s += hex[b >> 4];
  s += hex[b & 15];
  return s;
}

}  // namespace

std::string_view kindName(JsonKind kind) {
  switch (kind) {
    case JsonKind::Null: return "null";
    case JsonKind::Bool: return "boolean";
    case JsonKind::Number: return "number";
    case JsonKind::String: return "string";
    case JsonKind::Array: return "array";
    case JsonKind::Object: return "object";
    case JsonKind::None: break;
  }
  return "end of input";
}

size_t findStringSpecialScalar(const char* p, bool nonAscii) {
  unsigned char mask = nonAscii ? (kSpecial | kNonAscii) : kSpecial;
  size_t i = 0;
  while (!(cls(p[i]) & mask)) ++i;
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

JsonReader::JsonReader(int fd, StringArena* arena, size_t window)
    : capacity_(window > 0 ? window : 1), source_(openByteSource(fd)), eof_(false), arena_(arena) {
  window_ = std::make_unique_for_overwrite<char[]>(capacity_ + kJsonPadding);
  begin_ = p_ = end_ = window_.get();
  std::memset(window_.get(), 0, kJsonPadding);
}

JsonReader::JsonReader(std::string_view document, StringArena* arena)
    : capacity_(document.size()), arena_(arena) {
  window_ = std::make_unique_for_overwrite<char[]>(capacity_ + kJsonPadding);
  if (!document.empty()) std::memcpy(window_.get(), document.data(), document.size());
  std::memset(window_.get() + document.size(), 0, kJsonPadding);
  begin_ = p_ = window_.get();
  end_ = begin_ + document.size();
}

// Refills the window, keeping what follows p_. False at the end of the
// input or on a read fault.
bool JsonReader::more() {
  if (eof_ || readFault_) return false;
  const char* keep = p_;
  size_t keepOffset = static_cast<size_t>(keep - begin_);
  size_t tail = static_cast<size_t>(end_ - keep);
  if (tail > capacity_ / 2) {
    // What is kept is at most a look-ahead (12 bytes): only a tiny window grows.
    size_t grown = capacity_ * 2;
    auto bigger = std::make_unique_for_overwrite<char[]>(grown + kJsonPadding);
    std::memcpy(bigger.get(), keep, tail);
    window_ = std::move(bigger);
    capacity_ = grown;
  } else if (keepOffset != 0) {
    std::memmove(window_.get(), keep, tail);
  }
  char* fresh = window_.get();
  dropped_ += keepOffset;
  p_ = fresh;
  begin_ = fresh;
  end_ = fresh + tail;
  int err;
  size_t n = readSome(*source_, fresh + tail, capacity_ - tail, err);
  if (err != 0) {
    std::memset(fresh + tail, 0, kJsonPadding);
    failed_ = readFault_ = true;
    error_ = systemError("read", "/dev/stdin", err);
    return false;
  }
  if (n == 0) eof_ = true;
  end_ += n;
  std::memset(fresh + tail + n, 0, kJsonPadding);
  return n > 0;
}

// At least n bytes from p_ in the window, unless the input ends first.
inline bool JsonReader::ensure(size_t n) {
  while (static_cast<size_t>(end_ - p_) < n) {
    if (!more()) return false;
  }
  return true;
}

void JsonReader::drain() {
  if (eof_ || readFault_ || !source_) return;
  int err;
  while (readSome(*source_, window_.get(), capacity_, err) > 0) {
  }
  eof_ = true;
}

inline void JsonReader::skipSpace() {
  if (!(cls(*p_) & kSpace) && p_ < end_) return;
  for (;;) {
    while (cls(*p_) & kSpace) {
      if (*p_ == '\n') {
        ++line_;
        lineStart_ = dropped_ + static_cast<size_t>(p_ - begin_) + 1;
      }
      ++p_;
    }
    if (p_ < end_ || !more()) return;
  }
}

bool JsonReader::failAt(const char* at, std::string_view what) {
  if (failed_) return false;
  failed_ = true;
  size_t offset = dropped_ + static_cast<size_t>(at - begin_);
  size_t column = offset >= lineStart_ ? offset - lineStart_ + 1 : 1;
  error_.message = std::string(what) + " (line " + std::to_string(line_) + ", column " +
                std::to_string(column) + ")";
  return false;
}

bool JsonReader::fail(std::string_view what) { return failAt(p_, what); }

bool JsonReader::failUnexpected(std::string_view context) {
  if (p_ >= end_) return failAt(p_, "unexpected end of input");
  return failAt(p_, "invalid character " + describeByte(p_) + " " + std::string(context));
}

JsonKind JsonReader::peek() {
  skipSpace();
  if (p_ >= end_) return JsonKind::None;
  switch (*p_) {
    case '{': return JsonKind::Object;
    case '[': return JsonKind::Array;
    case '"': return JsonKind::String;
    case 'n': return JsonKind::Null;
    case 't':
    case 'f': return JsonKind::Bool;
    default:
      if (*p_ == '-' || isDigit(*p_)) return JsonKind::Number;
      return JsonKind::None;
  }
}

bool JsonReader::readNull() {
  ensure(4);
  if (std::memcmp(p_, "null", 4) != 0) return failUnexpected("in literal null");
  p_ += 4;
  return true;
}

bool JsonReader::enter() {
  if (++depth_ > kJsonMaxDepth) {
    return failAt(p_, "nesting deeper than " + std::to_string(kJsonMaxDepth) + " levels");
  }
  return true;
}

bool JsonReader::beginObject() {
  if (!enter()) return false;
  ++p_;
  first_ = true;
  return true;
}

bool JsonReader::beginArray() {
  if (!enter()) return false;
  ++p_;
  first_ = true;
  return true;
}

bool JsonReader::nextKey(std::string_view& key) {
  if (failed_) return false;
  skipSpace();
  bool first = first_;
  first_ = false;
  if (*p_ == '}' && p_ < end_) {
    ++p_;
    --depth_;
    return false;
  }
  if (!first) {
    if (*p_ != ',' || p_ >= end_) return failUnexpected("after object member");
    ++p_;
    skipSpace();
  }
  if (*p_ != '"' || p_ >= end_) return failUnexpected("looking for beginning of object key");
  ++p_;
  if (!scanString(&key, keyBuffer_)) return false;
  if (*p_ == ':' && p_ < end_) {  // the common case: nothing between key and colon
    ++p_;
    return true;
  }
  // White space may refill the window under a key still in it: copy it first.
  if (key.data() != keyBuffer_.view().data()) {
    keyBuffer_.clear();
    keyBuffer_.append(key.data(), key.size());
    key = keyBuffer_.view();
  }
  return expectKeyColon();
}

bool JsonReader::expectKeyColon() {
  skipSpace();
  if (*p_ != ':' || p_ >= end_) return failUnexpected("after object key");
  ++p_;
  return true;
}

bool JsonReader::nextElement() {
  if (failed_) return false;
  skipSpace();
  bool first = first_;
  first_ = false;
  if (*p_ == ']' && p_ < end_) {
    ++p_;
    --depth_;
    return false;
  }
  if (!first) {
    if (*p_ != ',' || p_ >= end_) return failUnexpected("after array element");
    ++p_;
  }
  return true;
}

bool JsonReader::readString(std::string_view* out) {
  ++p_;  // opening quote
  if (!out) return skipStringBody();
  std::string_view value;
  if (!scanString(&value, valueBuffer_)) return false;
  // A long decoded string is kept where it is; a short one is copied.
  bool decodedLong = value.data() == valueBuffer_.view().data() && value.size() > kJsonWindow / 4;
  *out = decodedLong ? arena_->adopt(valueBuffer_) : arena_->store(value);
  return true;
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
      if (p_ < end_) return failAt(p_, "invalid control character " + describeByte(p_) + " in string");
      if (eof_ || readFault_) return failAt(p_, "unexpected end of input in string");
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
    if (end_ - p_ < 4 && !eof_ && !readFault_) return Utf8Run::NeedMore;
    if (isPlainThreeByte(p_)) {  // most CJK text
      p_ += 3;
      continue;
    }
    size_t i = 0;
    if (decodeUtf8(std::string_view(p_, static_cast<size_t>(end_ - p_)), i) == kInvalidUtf8) {
      return Utf8Run::Invalid;
    }
    p_ += i;
  } while (static_cast<unsigned char>(*p_) >= 0x80);
  return Utf8Run::Done;
}

namespace {

void appendUtf8(ByteBuffer& out, char32_t c) {
  char bytes[4];
  out.append(bytes, encodeUtf8(c, bytes));
}

}  // namespace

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
      if (p_ >= end_) {
        if (more()) continue;
        return failAt(p_, "unexpected end of input in string");
      }
      return failAt(p_, "invalid control character " + describeByte(p_) + " in string");
    }
    ensure(12);  // the longest escape: a surrogate pair
    switch (p_[1]) {
      case '"': decoded.push('"'); break;
      case '\\': decoded.push('\\'); break;
      case '/': decoded.push('/'); break;
      case 'b': decoded.push('\b'); break;
      case 'f': decoded.push('\f'); break;
      case 'n': decoded.push('\n'); break;
      case 'r': decoded.push('\r'); break;
      case 't': decoded.push('\t'); break;
      case 'u': {
        int unit = hex4(p_ + 2);
        if (unit < 0) return failAt(p_, "invalid \\u escape in string");
        char32_t c32 = static_cast<char32_t>(unit);
        if (unit >= 0xD800 && unit <= 0xDFFF) {
          // A high surrogate pairs only with a low one that follows at once;
          // anything else is replaced and what follows decoded by itself.
          c32 = kReplacementChar;
          if (unit <= 0xDBFF && p_[6] == '\\' && p_[7] == 'u') {
            int low = hex4(p_ + 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              c32 = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                    (static_cast<char32_t>(low) - 0xDC00);
              p_ += 6;
            }
          }
        }
        appendUtf8(decoded, c32);
        p_ += 6;
        continue;
      }
      default:
        if (p_ + 1 >= end_) return failAt(p_ + 1, "unexpected end of input in string");
        return failAt(p_, "invalid escape " + describeByte(p_ + 1) + " in string");
    }
    p_ += 2;
  }
}

bool JsonReader::skipEscape() {
  char e = p_[1];
  switch (e) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      p_ += 2;
      return true;
    case 'u':
      if (hex4(p_ + 2) < 0) return failAt(p_, "invalid \\u escape in string");
      p_ += 6;
      return true;
    default:
      if (p_ + 1 >= end_) return failAt(p_ + 1, "unexpected end of input in string");
      return failAt(p_, "invalid escape " + describeByte(p_ + 1) + " in string");
  }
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
      if (!skipEscape()) return false;
      continue;
    }
    if (p_ >= end_) {
      if (more()) continue;
      return failAt(p_, "unexpected end of input in string");
    }
    return failAt(p_, "invalid control character " + describeByte(p_) + " in string");
  }
}

// Checks a number's syntax as it streams by; only a run of digits can be
// long, and no part of the number is kept in the window.
bool JsonReader::skipNumber() {
  auto step = [this] {
    ++p_;
    ensure(1);
  };
  auto digits = [this] {
    size_t count = 0;
    for (;;) {
      while (isDigit(*p_)) {
        ++p_;
        ++count;
      }
      if (p_ < end_ || !more()) return count;
    }
  };
  if (*p_ == '-') step();
  if (*p_ == '0') {
    step();
  } else if (digits() == 0) {
    return failUnexpected("in numeric literal");
  }
  if (*p_ == '.') {
    step();
    if (digits() == 0) return failUnexpected("after decimal point in numeric literal");
  }
  if (*p_ == 'e' || *p_ == 'E') {
    step();
    if (*p_ == '+' || *p_ == '-') step();
    if (digits() == 0) return failUnexpected("in exponent of numeric literal");
  }
  return true;
}

bool JsonReader::skipLiteral() {
  ensure(5);
  if (std::memcmp(p_, "true", 4) == 0) {
    p_ += 4;
  } else if (std::memcmp(p_, "false", 5) == 0) {
    p_ += 5;
  } else if (std::memcmp(p_, "null", 4) == 0) {
    p_ += 4;
  } else {
    return failUnexpected("in literal");
  }
  return true;
}

bool JsonReader::skipValue() {
  size_t base = skipStack_.size();
  for (;;) {
    // At the start of a value.
    skipSpace();
    switch (*p_) {
      case '{':
        if (!enter()) return false;
        ++p_;
        skipSpace();
        if (*p_ == '}') {
          ++p_;
          --depth_;
          break;
        }
        skipStack_ += 'o';
        if (*p_ != '"' || p_ >= end_) return failUnexpected("looking for beginning of object key");
        ++p_;
        if (!skipStringBody() || !expectKeyColon()) return false;
        continue;
      case '[':
        if (!enter()) return false;
        ++p_;
        skipSpace();
        if (*p_ == ']') {
          ++p_;
          --depth_;
          break;
        }
        skipStack_ += 'a';
        continue;
      case '"':
        ++p_;
        if (!skipStringBody()) return false;
        break;
      case 't':
      case 'f':
      case 'n':
        if (!skipLiteral()) return false;
        break;
      default:
        if (p_ < end_ && (*p_ == '-' || isDigit(*p_))) {
          if (!skipNumber()) return false;
          break;
        }
        return failUnexpected("looking for beginning of value");
    }
    // After a value: close containers until one has a next member.
    for (;;) {
      if (skipStack_.size() == base) return true;
      skipSpace();
      bool inObject = skipStack_.back() == 'o';
      if (*p_ == ',' && p_ < end_) {
        ++p_;
        if (inObject) {
          skipSpace();
          if (*p_ != '"' || p_ >= end_) return failUnexpected("looking for beginning of object key");
          ++p_;
          if (!skipStringBody() || !expectKeyColon()) return false;
        }
        break;
      }
      if (*p_ == (inObject ? '}' : ']') && p_ < end_) {
        ++p_;
        --depth_;
        skipStack_.pop_back();
        continue;
      }
      return failUnexpected(inObject ? "after object member" : "after array element");
    }
  }
}

bool JsonReader::finish() {
  if (failed_) return false;
  skipSpace();
  if (p_ < end_) return failUnexpected("after top-level value");
  return true;
}
