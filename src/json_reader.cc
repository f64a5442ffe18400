// The reader's grammar, and its walk from token to token on the index.
#include "json_reader.h"

#include <cstdint>
#include <string>

#include "json_string.h"

namespace {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

void JsonReader::drain() { window_.drain(); }

// The first token at or after from, which is p_, or the byte after it when
// p_ is a string's opening quote.
inline TokenHit JsonReader::findToken(const char* from) { return index_.next(p_, from); }

// Whether each byte marked special in the string body [from, to), which
// the last lookup passed over, is the escaped byte of a well-formed escape
// that ends before the closing quote (\" and \\ are never marked); a
// control byte, or an escape cut off by the closing quote, is left to the
// byte-wise path and its message.
bool JsonReader::escapesValid(const char* from, const char* to, uint64_t special) const {
  return eachMark(from, to, special, false, [to](const char* at) {
    // Not a control byte: escaped, by the backslash before it.
    size_t length = static_cast<unsigned char>(*at) >= 0x20 ? escapeLength(at - 1) : 0;
    return length && at - 1 + length <= to;
  });
}

// Whether each byte marked special in the string body [from, to), which
// the last lookup passed over, is the escaped byte of a two-byte escape.
bool JsonReader::shortEscapesOnly(const char* from, const char* to, uint64_t special) const {
  return eachMark(from, to, special, false,
                  [](const char* at) { return static_cast<unsigned char>(*at) >= 0x20 && shortEscape(*at); });
}

bool JsonReader::peekPlainString(std::string_view& body) {
  if (failed_ || afterNumber_ || *p_ != '"') return false;
  TokenHit close = findToken(p_ + 1);
  if (!close.found || (close.special && !shortEscapesOnly(p_ + 1, close.at, close.special))) return false;
  body = std::string_view(p_ + 1, static_cast<size_t>(close.at - p_ - 1));
  return true;
}

// Decodes the string body [from, to), which the last lookup passed over
// (marks: its special marks and escaping backslashes), into decoded when
// every escape in it is a two-byte one: the runs between them are copied
// whole. False at any other (a \\u escape) and at a control byte, which
// the byte-wise path decodes or describes.
bool JsonReader::decodeShortEscapes(const char* from, const char* to, uint64_t marks,
                                    ByteBuffer& decoded) const {
  decoded.clear();
  const char* run = from;
  const char* taken = from;  // past the last escape decoded
  bool shortOnly = eachMark(from, to, marks, true, [&](const char* at) {
    if (at < taken) return true;  // the escaped byte of that escape
    taken = at + 2;
    char c = shortEscape(at[1]);
    if (*at != '\\' || !c) return false;
    decoded.append(run, static_cast<size_t>(at - run));
    // An escaped quote, backslash or slash stands for itself: it starts
    // the next run.
    if (c == at[1]) {
      run = at + 1;
      return true;
    }
    decoded.push(c);
    run = at + 2;
    return true;
  });
  if (!shortOnly) return false;
  decoded.append(run, static_cast<size_t>(to - run));
  return true;
}

// Decodes the string body [from, to), which the last lookup passed over and
// which holds no byte at or above 0x80, into out, which has room for its
// length and kDecodeSlack bytes more: no escape makes a string longer. Runs
// between escapes are copied 16 bytes at a time, reading into the bytes
// after them (the window's padding at worst) and writing into the slack.
// False at a control byte or a malformed escape, which the byte-wise path
// describes.
bool JsonReader::decodeEscapes(const char* from, const char* to, uint64_t marks, char* out,
                               size_t& used) const {
  const char* src = from;
  char* dst = out;
  auto copyUntil = [&](const char* stop) {
    copyRunOver(dst, src, static_cast<size_t>(stop - src));
    dst += stop - src;
    src = stop;
  };
  bool decodedAll = eachMark(from, to, marks, true, [&](const char* at) {
    // The escaped byte of an escape, or the low half of a surrogate pair,
    // taken already.
    if (at < src) return true;
    size_t length = *at == '\\' ? escapeLength(at) : 0;
    if (!length || at + length > to) return false;
    copyUntil(at);
    if (char c = shortEscape(at[1])) {
      *dst++ = c;
      src = at + 2;
      return true;
    }
    size_t escape;
    char32_t c32 = unicodeEscape(at, escape);
    src = at + escape;
    dst += encodeUtf8(c32, dst);
    return true;
  });
  if (!decodedAll) return false;
  copyUntil(to);
  used = static_cast<size_t>(dst - out);
  return true;
}

inline void JsonReader::skipSpace(size_t until) {
  for (;;) {
    // Nothing above ' ' is white space, and the padding at end() is zero.
    if (static_cast<unsigned char>(*p_) > ' ' || (!(jsonClass(*p_) & kJsonSpace) && p_ < end())) return;
    if (p_ >= end()) {
      if (window_.offsetOf(p_) > until || !more()) return;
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

// Between the members of the open container: Closed at its end (the
// bracket consumed), Member when one follows (for an object, p_ is at its
// key's quote), Failed on a fault.
inline JsonReader::MemberStep JsonReader::nextMember(bool inObject, bool first) {
  skipSpace();
  if (*p_ == (inObject ? '}' : ']')) {  // never a padding byte
    ++p_;
    --depth_;
    return MemberStep::Closed;
  }
  if (!first) {
    if (*p_ != ',') {
      failUnexpected(inObject ? "after object member" : "after array element");
      return MemberStep::Failed;
    }
    ++p_;
  }
  if (inObject) {
    skipSpace();
    if (*p_ != '"') {
      failUnexpected("looking for beginning of object key");
      return MemberStep::Failed;
    }
  }
  return MemberStep::Member;
}

bool JsonReader::nextKeySlow(std::string_view& key) {
  if (failed_) return false;
  bool first = first_;
  first_ = false;
  if (nextMember(true, first) != MemberStep::Member) return false;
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

bool JsonReader::nextElementSlow() {
  if (failed_) return false;
  bool first = first_;
  first_ = false;
  return nextMember(false, first) == MemberStep::Member;
}

// A string that lies in the window is checked and decoded in one pass
// straight into the arena: on the masks when no byte is at or above 0x80,
// byte-wise when one is and the string is short. Any other, and any fault,
// goes the byte-wise way that reads on through refills.
bool JsonReader::readString(std::string_view* out) {
  if (!out) return skipString();
  TokenHit close = findToken(p_ + 1);
  if (close.found) {
    const char* from = p_ + 1;
    size_t n = static_cast<size_t>(close.at - from);
    if (!(close.special | close.escapes | close.high)) {
      *out = arena_->store(std::string_view(from, n));
      lastAscii_ = true;
      p_ = close.at + 1;
      return true;
    }
    size_t used;
    if (!close.high) {
      char* room = arena_->room(n + kDecodeSlack);
      if (decodeEscapes(from, close.at, close.special | close.escapes, room, used)) {
        *out = arena_->keep(room, used);
        lastAscii_ = false;  // escapes may stand for anything
        p_ = close.at + 1;
        return true;
      }
    } else if (n <= kDecodeInWindowMax) {
      // Each byte that starts no valid character becomes three.
      char* room = arena_->room(3 * n + kDecodeSlack);
      if (decodeInWindow(from, close.at, room, used)) {
        *out = arena_->keep(room, used);
        lastAscii_ = false;
        p_ = close.at + 1;
        return true;
      }
    }
  }
  std::string_view value;
  ++p_;
  if (!scanString(&value, valueBuffer_)) return false;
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
  if (close.found && !(close.special | close.escapes | close.high)) {
    *out = std::string_view(p_ + 1, static_cast<size_t>(close.at - p_ - 1));
    lastAscii_ = true;
    p_ = close.at + 1;
    return true;
  }
  if (close.found && !close.high && decodeShortEscapes(p_ + 1, close.at, close.special | close.escapes, decoded)) {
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

// p_ is at an object's opening, a key's quote right after it, within the
// nesting bound: the object is opened on the skip stack, and its members
// are stepped over for as long as each is a key in the index with its colon
// right after it and a string right after that, followed by a comma and the
// next key's quote or by the object's end (Done). At anything else the
// general steps take over where the walk stands: at a key's quote (taken as
// a first member's), at a value after its key's colon, or after a value.
JsonReader::SkipStep JsonReader::skipStringMembers() {
  ++depth_;
  skipStack_[skipDepth_++] = 'o';
  ++p_;
  for (;;) {
    const char* key = checkedStringEnd();
    if (!key || key[1] != ':' || key[2] != '"') return SkipStep::AtKey;
    p_ = key + 2;
    const char* value = checkedStringEnd();
    if (!value) return SkipStep::AtValue;
    p_ = value + 1;
    if (*p_ == ',' && p_[1] == '"') {
      ++p_;
      continue;
    }
    if (*p_ != '}') return SkipStep::AfterValue;
    ++p_;
    --depth_;
    --skipDepth_;
    return SkipStep::Done;
  }
}

// The same for an array whose first element is a string right after its
// opening: its elements are stepped over while each is a string in the
// index followed by a comma and the next string's quote or by the array's
// end (Done); the general steps take over at a string's quote (AtValue) or
// after a string.
JsonReader::SkipStep JsonReader::skipStringElements() {
  ++depth_;
  skipStack_[skipDepth_++] = 'a';
  ++p_;
  for (;;) {
    const char* close = checkedStringEnd();
    if (!close) return SkipStep::AtValue;
    p_ = close + 1;
    if (*p_ == ',' && p_[1] == '"') {
      ++p_;
      continue;
    }
    if (*p_ != ']') return SkipStep::AfterValue;
    ++p_;
    --depth_;
    --skipDepth_;
    return SkipStep::Done;
  }
}

bool JsonReader::skipValueSlow() {
  if (failed_) return false;
  if (afterNumber_) {  // peek() has read it
    afterNumber_ = false;
    return true;
  }
  size_t base = skipDepth_;
  bool first = false;
  for (;;) {
    // At the start of a value; tested in turn, most frequent first (the
    // padding at end() is zero).
    skipSpace();
    char c = *p_;
    if (c == '"') {
      if (!skipString()) return false;
    } else if (c == '{' && p_[1] == '"' && depth_ < kJsonMaxDepth) {
      SkipStep step = skipStringMembers();
      if (step == SkipStep::AtValue) continue;
      first = step == SkipStep::AtKey;
    } else if (c == '[' && p_[1] == '"' && depth_ < kJsonMaxDepth) {
      if (skipStringElements() == SkipStep::AtValue) continue;
      first = false;
    } else if (c == '{' || c == '[') {
      if (!enter()) return false;
      skipStack_[skipDepth_++] = c == '{' ? 'o' : 'a';
      ++p_;
      first = true;
    } else if (c == 't' || c == 'f' || c == 'n') {
      size_t length = checkLiteral();
      if (!length) return false;
      p_ += length;
    } else if (p_ < end() && (c == '-' || isDigit(c))) {
      if (!skipNumber()) return false;
    } else {
      return failUnexpected("looking for beginning of value");
    }
    // After a value or an opening: close containers until one has a next member.
    for (;;) {
      if (skipDepth_ == base) return true;
      bool inObject = skipStack_[skipDepth_ - 1] == 'o';
      MemberStep step = nextMember(inObject, first);
      first = false;
      if (step == MemberStep::Failed) return false;
      if (step == MemberStep::Closed) {
        --skipDepth_;
        continue;
      }
      if (!inObject) break;
      // The key: its colon is most often right after it.
      TokenHit close = findToken(p_ + 1);
      if (close.found && close.at[1] == ':' &&
          (!close.special || escapesValid(p_ + 1, close.at, close.special))) {
        p_ = close.at + 2;
        break;
      }
      if (!skipString() || !expectKeyColon()) return false;
      break;
    }
  }
}

bool JsonReader::expectEnd() {
  if (failed_) return false;
  // Reads to the end of the input, where a read fault may wait; but an
  // endless stream of white space (yes ' ') would never end.
  skipSpace(window_.offsetOf(p_) + kJsonTrailingSpaceMax);
  if (failed_) return false;
  if (p_ < end()) return failUnexpected("after top-level value");
  if (!window_.finished()) {
    return failAt(p_, "more than " + std::to_string(kJsonTrailingSpaceMax >> 20) +
                          " MiB of white space after the top-level value");
  }
  return true;
}
