// The reader's grammar, on the tokens of the index.
#include "json/reader.h"

#include <cstdint>
#include <string>

#include "json/string.h"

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
    : stream_(fd, window, activeClassifier()), arena_(arena) {}

JsonReader::JsonReader(std::string_view document, StringArena* arena)
    : stream_(document, kJsonWindow, activeClassifier()), arena_(arena) {}

JsonReader::JsonReader(const PaddedJson& document, StringArena* arena)
    : stream_(document, activeClassifier()), arena_(arena) {}

bool JsonReader::refill(const char*& keep, bool inString) {
  bool got = stream_.refill(keep, inString);
  if (stream_.readError() != 0) failRead();
  return got;
}

bool JsonReader::failRead() {
  if (!failed_) {
    failed_ = true;
    error_ = systemError("read", "/dev/stdin", stream_.readError());
  }
  return false;
}

const char* JsonReader::atSlow() {
  for (;;) {
    const char* t = index().nextInBlocks();
    if (t < end()) return t;
    if (failed_) return end();  // the index stopped at the fault
    // Nothing open yet: the input so far is white space before the value.
    if (depth_ == 0 && stream_.offsetOf(end()) > kJsonSpaceMax) {
      failAt(end(), "more than " + std::to_string(kJsonSpaceMax >> 20) +
                        " MiB of white space before the top-level value");
      return end();
    }
    const char* keep = end();
    if (!refill(keep, false)) return end();
  }
}

void JsonReader::drain() { stream_.drain(); }

bool JsonReader::failAt(const char* at, std::string_view what) {
  if (failed_) return false;
  // A fault met after a failed read (the input cut short by it) is that read's.
  if (stream_.readError() != 0) return failRead();
  size_t line, column;
  stream_.position(at, line, column);
  return failAtPosition(line, column, what);
}

bool JsonReader::failAtPosition(size_t line, size_t column, std::string_view what) {
  if (failed_) return false;
  failed_ = true;
  // No step goes on from here: the walk stands at the end.
  index().stop();
  error_.message = std::string(what) + " (line " + std::to_string(line) + ", column " +
                   std::to_string(column) + ")";
  return false;
}

bool JsonReader::fail(std::string_view what) {
  if (afterNumber_) return failAtPosition(numberLine_, numberColumn_, what);
  return failAt(at(), what);
}

bool JsonReader::failString() { return failAt(stringFault_.at, stringFault_.what); }

bool JsonReader::failUnexpected(const char* at, std::string_view context) {
  if (at >= end()) return failAt(at, "unexpected end of input");
  return failAt(at, "invalid character " + describeByte(at) + " " + std::string(context));
}

bool JsonReader::failTooDeep() {
  return failAt(at(), "nesting deeper than " + std::to_string(kJsonMaxDepth) + " levels");
}

JsonKind JsonReader::peekSlow() {
  if (afterNumber_) return JsonKind::Number;
  if (failed_) return JsonKind::None;
  const char* t = at();
  switch (*t) {
    case '{': return JsonKind::Object;
    case '[': return JsonKind::Array;
    case '"': return JsonKind::String;
    case 'n': return checkLiteral() ? JsonKind::Null : JsonKind::None;
    case 't':
    case 'f': return checkLiteral() ? JsonKind::Bool : JsonKind::None;
    default:
      if (t < end() && (*t == '-' || isDigit(*t))) return checkNumber() ? JsonKind::Number : JsonKind::None;
      return JsonKind::None;
  }
}

const char* JsonReader::checkLiteral() {
  const char* t = at();
  std::string_view word = *t == 't' ? "true" : *t == 'f' ? "false" : "null";
  // The whole word in the window, unless the input ends first.
  while (static_cast<size_t>(end() - t) < word.size() && refill(t, false)) {
  }
  for (size_t i = 1; i < word.size(); ++i) {
    if (t[i] == word[i]) continue;
    const char* wrong = t + i;
    if (wrong >= end()) failAt(wrong, "unexpected end of input");
    else failAt(wrong, "invalid character " + describeByte(wrong) + " in literal " + std::string(word));
    return nullptr;
  }
  return t + word.size();
}

bool JsonReader::readNull() {
  const char* t = at();
  if (*t != 'n' || t >= end()) return failUnexpected(t, "in literal null");
  const char* literalEnd = checkLiteral();
  if (!literalEnd) return false;
  afterScalar(literalEnd);
  return true;
}

// Checks the syntax of the number at `at` as it streams by (only a run of
// digits can be long, and none of it is kept in the window); where it ends,
// or null on a fault.
const char* JsonReader::scanNumber(const char* at) {
  const char* p = at;
  auto stepOne = [&] {
    if (++p >= end()) refill(p, false);
  };
  auto digits = [&] {
    size_t count = 0;
    for (;;) {
      while (isDigit(*p)) {
        ++p;
        ++count;
      }
      if (p < end() || !refill(p, false)) return count;
    }
  };
  if (*p == '-') stepOne();
  if (*p == '0') {
    stepOne();
  } else if (digits() == 0) {
    return failUnexpected(p, "in numeric literal"), nullptr;
  }
  if (*p == '.') {
    stepOne();
    if (digits() == 0) return failUnexpected(p, "after decimal point in numeric literal"), nullptr;
  }
  if (*p == 'e' || *p == 'E') {
    stepOne();
    if (*p == '+' || *p == '-') stepOne();
    if (digits() == 0) return failUnexpected(p, "in exponent of numeric literal"), nullptr;
  }
  return p;
}

// Checks the number at the next token, as scanNumber does, so that no
// number is held whole in the window: only where it starts is kept, for a
// fault the caller finds in it.
bool JsonReader::checkNumber() {
  const char* t = at();
  size_t line, column;
  stream_.position(t, line, column);
  const char* numberEnd = scanNumber(t);
  if (!numberEnd) return false;
  afterScalar(numberEnd);
  afterNumber_ = true;
  numberLine_ = line;
  numberColumn_ = column;
  return true;
}

// The key's colon is not in the block of the walk: it lies further on, or
// the window ends first, or the token is another.
bool JsonReader::colonAfterKey(Keep keep, std::string_view* key) {
  if (index().current() >= end()) {
    // Refilling would move a key that lies in the window: it is copied first.
    if (keep == Keep::Text && key->data() != scratch_.view().data()) {
      scratch_.clear();
      scratch_.append(key->data(), key->size());
      *key = scratch_.view();
    }
  }
  const char* colon = at();
  if (*colon != ':') return failUnexpected(colon, "after object key");
  step();
  return true;
}

bool JsonReader::readString(std::string_view* out) {
  const char* open = at();
  step();
  std::string_view text;
  if (!takeString(walk(), open, out ? Keep::Text : Keep::Nothing, &text)) return false;
  if (!out) return true;
  // A long decoded string is kept where it is; any other is copied.
  bool decodedLong = text.data() == scratch_.view().data() && text.size() > kJsonWindow / 4;
  *out = decodedLong ? arena_->adopt(scratch_) : arena_->store(text);
  return true;
}

bool JsonReader::peekRawString(std::string_view* raw) {
  const char* open = at();
  bool special = false;
  const char* close = index().peekSecond(special);
  if (!close) {
    // It ends past the blocks indexed: the walk goes on to its closing
    // quote, and back to its opening one after.
    step();
    close = index().current();
    special = close < end() && index().closesMarked(close, true);
    index().seek(open, false);
  }
  bool plain = close < end() && !special;
  if (plain) *raw = std::string_view(open + 1, static_cast<size_t>(close - open - 1));
  return plain;
}

bool JsonReader::viewString(std::string_view* view) {
  const char* open = at();
  step();
  return takeString(walk(), open, Keep::Text, view);
}

// The loop of skipValueSlow, on its copy of the walk's place.
[[gnu::always_inline]] inline bool JsonReader::skipFrom(TokenPlace& w) {
  size_t base = skipDepth_;
  for (;;) {
    // At the start of a value; tested in turn, most frequent first.
    const char* t = at(w);
    char c = *t;
    if (c == '"') {
      w.take();
      if (!takeString(w, t, Keep::Nothing, nullptr)) return false;
    } else if (c == '{' || c == '[') {
      if (!enter(w)) return false;
      Member first = member(w, c == '{', true);
      if (first == Member::Failed) return false;
      if (first == Member::Next) {
        skipStack_[skipDepth_++] = c;
        if (c == '{' && !keyColon(w, Keep::Nothing, nullptr)) return false;
        continue;
      }
    } else if (c == 't' || c == 'f' || c == 'n' || (t < end() && (c == '-' || isDigit(c)))) {
      lend(w);
      const char* scalarEnd = c == 't' || c == 'f' || c == 'n' ? checkLiteral() : scanNumber(t);
      if (scalarEnd) afterScalar(scalarEnd);
      reclaim(w);
      if (!scalarEnd) return false;
    } else {
      lend(w);
      failUnexpected(t, "looking for beginning of value");
      reclaim(w);
      return false;
    }
    // After a value: close containers until one has a next member, and
    // take an object's key.
    for (;;) {
      if (skipDepth_ == base) return true;
      bool inObject = skipStack_[skipDepth_ - 1] == '{';
      Member next = member(w, inObject, false);
      if (next == Member::Next) {
        if (inObject && !keyColon(w, Keep::Nothing, nullptr)) return false;
        break;
      }
      if (next == Member::Failed) return false;
      --skipDepth_;
    }
  }
}

bool JsonReader::skipValueSlow() {
  if (failed_) return false;
  if (afterNumber_) {  // peek() has read it
    afterNumber_ = false;
    return true;
  }
  // The walk's place stays in registers through the value, and is handed
  // back at its end (or at a fault, where the walk stopped).
  TokenPlace w = walk();
  bool skipped = skipFrom(w);
  lend(w);
  return skipped;
}

bool JsonReader::expectEnd() {
  if (failed_) return false;
  // Reads to the end of the input, where a read fault may wait; but an
  // endless stream of white space (yes ' ') would never end.
  size_t until = stream_.offsetOf(end()) + kJsonSpaceMax;
  const char* t = index().current();
  while (t >= end() && !failed_ && stream_.offsetOf(end()) <= until) {
    const char* keep = end();
    if (!refill(keep, false)) break;
    t = index().nextInBlocks();
  }
  if (failed_) return false;
  if (t < end()) return failUnexpected(t, "after top-level value");
  if (!stream_.finished()) {
    return failAt(end(), "more than " + std::to_string(kJsonSpaceMax >> 20) +
                             " MiB of white space after the top-level value");
  }
  return true;
}
