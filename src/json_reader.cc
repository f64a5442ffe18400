#include "json_reader.h"

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstring>

#include "unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Character classes for the byte-wise paths.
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

// The length of the escape at p (a backslash): 2, or 6 for \uXXXX; 0 when
// it is malformed.
constexpr auto kEscapeLength = [] {
  struct Table {
    unsigned char v[256] = {};
  } t;
  for (unsigned char c : {'"', '\\', '/', 'b', 'f', 'n', 'r', 't'}) t.v[c] = 2;
  t.v[static_cast<unsigned char>('u')] = 6;
  return t;
}();

// What each two-byte escape stands for, by the byte after the backslash;
// 0 for 'u' and for bytes that start no escape.
constexpr auto kShortEscape = [] {
  struct Table {
    char v[256] = {};
  } t;
  for (unsigned char c : {'"', '\\', '/'}) t.v[c] = static_cast<char>(c);
  t.v[static_cast<unsigned char>('b')] = '\b';
  t.v[static_cast<unsigned char>('f')] = '\f';
  t.v[static_cast<unsigned char>('n')] = '\n';
  t.v[static_cast<unsigned char>('r')] = '\r';
  t.v[static_cast<unsigned char>('t')] = '\t';
  return t;
}();

inline size_t escapeLength(const char* p) {
  size_t length = kEscapeLength.v[static_cast<unsigned char>(p[1])];
  if (length == 6 && hex4(p + 2) < 0) return 0;
  return length;
}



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
    : window_(fd, window), p_(window_.begin()), index_(activeClassifier()), arena_(arena) {
  index_.restart(window_.begin(), window_.end());
}

JsonReader::JsonReader(std::string_view document, StringArena* arena)
    : window_(document, kJsonWindow), p_(window_.begin()), index_(activeClassifier()), arena_(arena) {
  index_.restart(window_.begin(), window_.end());
}

// Refills the window, keeping what follows p_. False at the end of the
// input or on a read fault.
bool JsonReader::more() {
  if (window_.finished()) return false;
  bool got = window_.refill(p_);
  // Bytes moved: the index starts again where it is next needed.
  index_.restart(window_.begin(), window_.end());
  p_ = window_.begin();
  if (window_.readError() != 0 && !failed_) {
    failed_ = true;
    error_ = systemError("read", "/dev/stdin", window_.readError());
  }
  return got;
}

// At least n bytes from p_ in the window, unless the input ends first.
inline bool JsonReader::ensure(size_t n) {
  while (static_cast<size_t>(end() - p_) < n) {
    if (!more()) return false;
  }
  return true;
}

void JsonReader::drain() { window_.drain(); }

// The first token at or after from, which is p_, or the byte after it when
// p_ is a string's opening quote.
inline TokenHit JsonReader::findToken(const char* from) { return index_.next(p_, from); }

namespace {

// Whether each special byte marked in bits (bit i for block[i]) starts a
// well-formed escape that ends before `close`; a control byte, or an escape
// cut off by the closing quote, is left to the byte-wise path and its message.
inline bool escapesValidIn(const char* block, uint64_t bits, const char* close) {
  for (; bits; bits &= bits - 1) {
    const char* at = block + __builtin_ctzll(bits);
    size_t length = *at == '\\' ? escapeLength(at) : 0;
    if (!length || at + length > close) return false;
  }
  return true;
}

}  // namespace

// The same for the string body [from, to), which the last lookup passed
// over; special holds its marks, which locate them when the body lies in
// one block.
bool JsonReader::escapesValid(const char* from, const char* to, uint64_t special) const {
  const char* first = index_.blockOf(from);
  if (first == index_.blockOf(to)) return escapesValidIn(first, special, to);
  for (const char* block = first; block <= to; block += 64) {
    if (!escapesValidIn(block, index_.specialIn(block, from, to), to)) return false;
  }
  return true;
}

// Decodes the string body [from, to), which the last lookup passed over,
// into decoded when every byte its marks show is a backslash of a two-byte
// escape: the runs between them are copied whole. False at any other mark
// (a \\u escape, a control byte), which the byte-wise path decodes or
// describes.
bool JsonReader::decodeShortEscapes(const char* from, const char* to, uint64_t special,
                                    ByteBuffer& decoded) const {
  decoded.clear();
  const char* run = from;
  const char* first = index_.blockOf(from);
  bool oneBlock = first == index_.blockOf(to);
  for (const char* block = first; block <= to; block += 64) {
    uint64_t bits = oneBlock ? special : index_.specialIn(block, from, to);
    for (; bits; bits &= bits - 1) {
      const char* at = block + __builtin_ctzll(bits);
      char c = kShortEscape.v[static_cast<unsigned char>(at[1])];
      if (*at != '\\' || !c) return false;
      decoded.append(run, static_cast<size_t>(at - run));
      // An escaped quote, backslash or slash stands for itself: it starts
      // the next run.
      if (c == at[1]) {
        run = at + 1;
        continue;
      }
      decoded.push(c);
      run = at + 2;
    }
  }
  decoded.append(run, static_cast<size_t>(to - run));
  return true;
}

inline void JsonReader::skipSpace() {
  for (;;) {
    // Nothing above ' ' is white space, and the padding at end() is zero.
    if (static_cast<unsigned char>(*p_) > ' ' || (!(cls(*p_) & kSpace) && p_ < end())) return;
    if (p_ >= end()) {
      if (!more()) return;
      continue;
    }
    TokenHit hit = findToken(p_);
    p_ = hit.at;
    if (hit.found) return;
  }
}

bool JsonReader::failAt(const char* at, std::string_view what) {
  if (failed_) return false;
  size_t line, column;
  window_.position(at, line, column);
  return failAtPosition(line, column, what);
}

bool JsonReader::failAtPosition(size_t line, size_t column, std::string_view what) {
  if (failed_) return false;
  failed_ = true;
  error_.message = std::string(what) + " (line " + std::to_string(line) + ", column " +
                std::to_string(column) + ")";
  return false;
}

bool JsonReader::fail(std::string_view what) {
  if (afterNumber_) return failAtPosition(numberLine_, numberColumn_, what);
  return failAt(p_, what);
}

bool JsonReader::failUnexpected(std::string_view context) {
  if (p_ >= end()) return failAt(p_, "unexpected end of input");
  return failAt(p_, "invalid character " + describeByte(p_) + " " + std::string(context));
}

bool JsonReader::failEscape(const char* at) {
  if (at[1] == 'u') return failAt(at, "invalid \\u escape in string");
  if (at + 1 >= end()) return failAt(at + 1, "unexpected end of input in string");
  return failAt(at, "invalid escape " + describeByte(at + 1) + " in string");
}

JsonKind JsonReader::peekSlow() {
  if (afterNumber_) return JsonKind::Number;
  skipSpace();
  if (p_ >= end() || failed_) return JsonKind::None;
  switch (*p_) {
    case '{': return JsonKind::Object;
    case '[': return JsonKind::Array;
    case '"': return JsonKind::String;
    case 'n': return checkLiteral() ? JsonKind::Null : JsonKind::None;
    case 't':
    case 'f': return checkLiteral() ? JsonKind::Bool : JsonKind::None;
    default:
      if (*p_ == '-' || isDigit(*p_)) return checkNumber() ? JsonKind::Number : JsonKind::None;
      return JsonKind::None;
  }
}

// The literal at p_, named by its first byte: its length, or 0 with the
// first wrong byte reported.
size_t JsonReader::checkLiteral() {
  std::string_view word = *p_ == 't' ? "true" : *p_ == 'f' ? "false" : "null";
  ensure(word.size());
  for (size_t i = 1; i < word.size(); ++i) {
    if (p_[i] == word[i]) continue;
    const char* at = p_ + i;
    if (at >= end()) failAt(at, "unexpected end of input");
    else failAt(at, "invalid character " + describeByte(at) + " in literal " + std::string(word));
    return 0;
  }
  return word.size();
}

bool JsonReader::readNull() {
  if (*p_ != 'n' || p_ >= end()) return failUnexpected("in literal null");
  if (!checkLiteral()) return false;
  p_ += 4;
  return true;
}

bool JsonReader::failTooDeep() {
  return failAt(p_, "nesting deeper than " + std::to_string(kJsonMaxDepth) + " levels");
}

inline bool JsonReader::enter() { return ++depth_ <= kJsonMaxDepth || failTooDeep(); }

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

// Between the members of the open container: 0 at its end (consumed), 1
// when a member follows (for an object, p_ is at its key's quote), -1 on a
// fault.
inline int JsonReader::nextMember(bool inObject, bool first) {
  skipSpace();
  if (*p_ == (inObject ? '}' : ']')) {  // never a padding byte
    ++p_;
    --depth_;
    return 0;
  }
  if (!first) {
    if (*p_ != ',') {
      failUnexpected(inObject ? "after object member" : "after array element");
      return -1;
    }
    ++p_;
  }
  if (inObject) {
    skipSpace();
    if (*p_ != '"') {
      failUnexpected("looking for beginning of object key");
      return -1;
    }
  }
  return 1;
}

bool JsonReader::nextKey(std::string_view& key) {
  if (failed_) return false;
  bool first = first_;
  first_ = false;
  if (nextMember(true, first) <= 0) return false;
  if (!keptString(&key, keyBuffer_)) return false;
  if (*p_ == ':') {  // the common case: nothing between key and colon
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

inline bool JsonReader::expectKeyColon() {
  skipSpace();
  if (*p_ != ':') return failUnexpected("after object key");
  ++p_;
  return true;
}

bool JsonReader::nextElement() {
  if (failed_) return false;
  bool first = first_;
  first_ = false;
  return nextMember(false, first) > 0;
}

bool JsonReader::readString(std::string_view* out) {
  if (!out) return skipString();
  std::string_view value;
  if (!keptString(&value, valueBuffer_)) return false;
  // A long decoded string is kept where it is; a short one is copied.
  bool decodedLong = value.data() == valueBuffer_.view().data() && value.size() > kJsonWindow / 4;
  *out = decodedLong ? arena_->adopt(valueBuffer_) : arena_->store(value);
  return true;
}

// p_ is at the opening quote. A string that lies in the window with no
// escape, control byte or byte at or above 0x80 is a view into the window,
// found on the masks; one whose only marks are two-byte escapes is decoded
// on the masks; any other goes the byte-wise way.
inline bool JsonReader::keptString(std::string_view* out, ByteBuffer& decoded) {
  TokenHit close = findToken(p_ + 1);
  if (close.found && !(close.special | close.high)) {
    *out = std::string_view(p_ + 1, static_cast<size_t>(close.at - p_ - 1));
    lastAscii_ = true;
    p_ = close.at + 1;
    return true;
  }
  if (close.found && !close.high && decodeShortEscapes(p_ + 1, close.at, close.special, decoded)) {
    *out = decoded.view();
    lastAscii_ = false;  // as on the byte-wise path: escapes may stand for anything
    p_ = close.at + 1;
    return true;
  }
  ++p_;
  return scanString(out, decoded);
}

// p_ is at the opening quote. Only the syntax matters: escapes are checked
// where the masks show one, and bytes at or above 0x80 need no look.
inline bool JsonReader::skipString() {
  TokenHit close = findToken(p_ + 1);
  if (close.found && (!close.special || escapesValid(p_ + 1, close.at, close.special))) {
    p_ = close.at + 1;
    return true;
  }
  ++p_;
  return skipStringBody();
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
      if (p_ >= end()) {
        if (more()) continue;
        return failAt(p_, "unexpected end of input in string");
      }
      return failAt(p_, "invalid control character " + describeByte(p_) + " in string");
    }
    ensure(12);  // the longest escape: a surrogate pair
    if (!escapeLength(p_)) return failEscape(p_);
    switch (p_[1]) {
      case '"': decoded.push('"'); break;
      case '\\': decoded.push('\\'); break;
      case '/': decoded.push('/'); break;
      case 'b': decoded.push('\b'); break;
      case 'f': decoded.push('\f'); break;
      case 'n': decoded.push('\n'); break;
      case 'r': decoded.push('\r'); break;
      case 't': decoded.push('\t'); break;
      default: {  // 'u'
        int unit = hex4(p_ + 2);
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
    }
    p_ += 2;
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
      if (p_ < end() || !more()) return count;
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

// Checks the number at p_ as it streams by, as skipNumber does, so that no
// number is held whole in the window: only where it starts is kept, for a
// fault the caller finds in it.
bool JsonReader::checkNumber() {
  size_t line, column;
  window_.position(p_, line, column);
  if (!skipNumber()) return false;
  afterNumber_ = true;
  numberLine_ = line;
  numberColumn_ = column;
  return true;
}

bool JsonReader::skipValue() {
  if (failed_) return false;
  if (afterNumber_) {  // peek() has read it
    afterNumber_ = false;
    return true;
  }
  size_t base = skipDepth_;
  bool first = false;
  for (;;) {
    // At the start of a value.
    skipSpace();
    switch (*p_) {  // the padding at end() is zero
      case '{':
      case '[':
        if (!enter()) return false;
        skipStack_[skipDepth_++] = *p_ == '{' ? 'o' : 'a';
        ++p_;
        first = true;
        break;
      case '"':
        if (!skipString()) return false;
        break;
      case 't':
      case 'f':
      case 'n': {
        size_t length = checkLiteral();
        if (!length) return false;
        p_ += length;
        break;
      }
      default:
        if (p_ < end() && (*p_ == '-' || isDigit(*p_))) {
          if (!skipNumber()) return false;
          break;
        }
        return failUnexpected("looking for beginning of value");
    }
    // After a value or an opening: close containers until one has a next member.
    for (;;) {
      if (skipDepth_ == base) return true;
      bool inObject = skipStack_[skipDepth_ - 1] == 'o';
      int step = nextMember(inObject, first);
      first = false;
      if (step < 0) return false;
      if (step == 0) {
        --skipDepth_;
        continue;
      }
      if (inObject && (!skipString() || !expectKeyColon())) return false;
      break;
    }
  }
}

bool JsonReader::finish() {
  if (failed_) return false;
  skipSpace();  // reads to the end of the input, where a read fault may wait
  if (failed_) return false;
  if (p_ < end()) return failUnexpected("after top-level value");
  return true;
}
