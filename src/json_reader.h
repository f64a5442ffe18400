// A strict pull reader over one JSON document, streamed from a file
// descriptor or held in memory.
//
// The window (json_window.h) holds the bytes; the token index
// (token_index.h) classifies them 64 at a time, and the reader walks from
// token to token on it: white space and string bodies are stepped over
// without a look at their bytes, unless a mask says one needs it. The
// grammar and that walk are in json_reader.cc; kept strings that need
// decoding, and tokens that cross a refill, go through the byte-wise paths
// of json_string.cc. No recursion: containers that are skipped
// are tracked on an explicit stack, and nesting depth is bounded. Strings
// handed out are copied into the arena; keys are valid only until the next
// call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "arena.h"
#include "error.h"
#include "json_window.h"
#include "token_index.h"

inline constexpr int kJsonMaxDepth = 10000;
inline constexpr size_t kJsonWindow = 1 << 18;
// White space after the top-level value is read up to this much (give or
// take a window); more is a fault, as nothing ends an endless stream of it.
inline constexpr size_t kJsonTrailingSpaceMax = size_t{64} << 20;

enum class JsonKind { Null, Bool, Number, String, Array, Object, None };

// "null", "boolean", "number", "string", "array", "object", "end of input"
std::string_view kindName(JsonKind kind);

class JsonReader {
 public:
  // Reads the document from fd as it goes, at most `window` bytes a read,
  // through a window of that size that grows only for a longer token.
  JsonReader(int fd, StringArena* arena, size_t window = kJsonWindow);
  // Reads a document held in memory, which must outlive the reader.
  JsonReader(std::string_view document, StringArena* arena);

  // Skips white space; the kind of the value that starts there. A number or
  // literal is checked first: None when it is malformed (the fault is
  // recorded) or when no value can start there. A number is read by the
  // check, as it streams by: after Number, skipValue() steps on and fail()
  // reports at the number's start.
  JsonKind peek() {
    // The common case inline: a container or string right at the position.
    if (!failed_ && !afterNumber_) {
      if (*p_ == '"') return JsonKind::String;
      if (*p_ == '{') return JsonKind::Object;
      if (*p_ == '[') return JsonKind::Array;
    }
    return peekSlow();
  }

  // Each reads the value at the current position, of the kind peek() gave.
  bool readNull();
  // The string, stored in the arena; out null: validated and dropped.
  bool readString(std::string_view* out);
  bool beginObject() {
    if (!enter()) return false;
    ++p_;
    first_ = true;
    return true;
  }
  // The next key of the open object, or false at its end (or on a fault).
  // The key view stays valid until the next call on the reader.
  bool nextKey(std::string_view& key) {
    // The common cases inline: the object's end right at the position, or
    // a key right there or after a comma, found on the index with no marks
    // in it, with its colon right after it.
    if (!failed_) {
      if (*p_ == '}') {  // never a padding byte
        ++p_;
        --depth_;
        first_ = false;
        return false;
      }
      const char* quote = first_ ? p_ : p_ + 1;
      if ((first_ || *p_ == ',') && *quote == '"') {
        TokenHit close = index_.next(quote, quote + 1);
        if (close.found && !(close.special | close.escapes | close.high) && close.at[1] == ':') {
          key = std::string_view(quote + 1, static_cast<size_t>(close.at - quote - 1));
          lastAscii_ = true;
          first_ = false;
          p_ = close.at + 2;
          return true;
        }
      }
    }
    return nextKeySlow(key);
  }
  bool beginArray() { return beginObject(); }  // the same steps
  // True when the open array has another element, false at its end (or on a fault).
  bool nextElement() {
    // The common cases inline: the array's end, or an element right at the
    // position or after a comma.
    if (!failed_) {
      if (*p_ == ']') {  // never a padding byte
        ++p_;
        --depth_;
        first_ = false;
        return false;
      }
      if (first_ ? static_cast<unsigned char>(*p_) > ' ' : *p_ == ',') {
        p_ += first_ ? 0 : 1;
        first_ = false;
        return true;
      }
    }
    return nextElementSlow();
  }
  // Validates the value at the current position and drops it.
  bool skipValue() {
    // The common cases inline: a string right at the position that lies in
    // the index, with no escape or only well-formed ones; an empty array.
    if (!failed_ && !afterNumber_) {
      if (*p_ == '"') {
        if (const char* close = checkedStringEnd()) {
          p_ = close + 1;
          return true;
        }
      } else if (*p_ == '[' && p_[1] == ']' && depth_ < kJsonMaxDepth) {  // never padding bytes
        p_ += 2;
        return true;
      }
    }
    return skipValueSlow();
  }
  // The string at the position (peek() gave String), as it stands: true
  // with body set to the text between its quotes when it lies in the window
  // and holds no control byte and no escape but well-formed two-byte ones.
  // The reader does not move; skipString(body) then steps over it.
  bool peekPlainString(std::string_view& body);
  void skipString(std::string_view body) { p_ = body.data() + body.size() + 1; }
  // Whether the last key or string read held only ASCII characters.
  bool lastStringAscii() const { return lastAscii_; }
  // After the top-level value: reads to the end of the input, which must
  // hold only white space.
  bool expectEnd();
  // Reads and drops the rest of the input, so a writer is never cut off
  // (within the bounds of drainSource, byte_source.h).
  void drain();

  bool failed() const { return failed_; }
  // The first fault, with its line and column.
  const Error& error() const { return error_; }
  // Records a fault found by the caller at the current value.
  bool fail(std::string_view what);

 private:
  JsonKind peekSlow();
  bool nextKeySlow(std::string_view& key);
  bool skipValueSlow();
  // Where skipStringMembers leaves the walk for skipValueSlow's general steps.
  enum class SkipStep { Done, AtKey, AtValue, AfterValue };
  SkipStep skipStringMembers();
  SkipStep skipStringElements();
  bool nextElementSlow();

  // The window.
  bool more();
  // At least n bytes from p_ in the window, unless the input ends first.
  bool ensure(size_t n) {
    while (static_cast<size_t>(end() - p_) < n) {
      if (!more()) return false;
    }
    return true;
  }
  const char* end() const { return window_.end(); }

  // The walk on the token index.
  static constexpr size_t kDecodeSlack = 16;
  static constexpr size_t kDecodeInWindowMax = 4096;
  TokenHit findToken(const char* from);
  bool escapesValid(const char* from, const char* to, uint64_t special) const;
  // The closing quote of the string whose opening quote is at p_, when it
  // lies in the index and its escapes are well-formed; null for any other,
  // which the byte-wise path checks and describes. The reader does not move.
  const char* checkedStringEnd() {
    TokenHit close = index_.next(p_, p_ + 1);
    if (!close.found || (close.special && !escapesValid(p_ + 1, close.at, close.special))) return nullptr;
    return close.at;
  }
  // Calls step(at), in order, for each byte marked special in the string
  // body [from, to), which the last lookup passed over, and for each
  // escaping backslash too when withEscapes (marks: the marks it found of
  // those kinds, when the body lies in one block); false as soon as a step is.
  template <typename Step>
  bool eachMark(const char* from, const char* to, uint64_t marks, bool withEscapes, Step step) const {
    const char* first = index_.blockOf(from);
    bool oneBlock = first == index_.blockOf(to);
    for (const char* block = first; block <= to; block += 64) {
      uint64_t bits = oneBlock ? marks : index_.specialIn(block, from, to, withEscapes);
      for (; bits; bits &= bits - 1) {
        if (!step(block + __builtin_ctzll(bits))) return false;
      }
    }
    return true;
  }
  bool shortEscapesOnly(const char* from, const char* to, uint64_t special) const;
  bool decodeShortEscapes(const char* from, const char* to, uint64_t marks, ByteBuffer& decoded) const;
  bool decodeEscapes(const char* from, const char* to, uint64_t marks, char* out, size_t& used) const;
  // Stops, at the end of a window, once the input offset passes until
  // (only expectEnd sets it).
  void skipSpace(size_t until = SIZE_MAX);

  // The grammar, each piece once.
  // Opens a container: false, with the fault recorded, past the nesting bound.
  bool enter() { return ++depth_ <= kJsonMaxDepth || failTooDeep(); }
  enum class MemberStep { Closed, Member, Failed };
  MemberStep nextMember(bool inObject, bool first);
  bool expectKeyColon();
  bool keptString(std::string_view* out, ByteBuffer& decoded);
  bool skipString();
  size_t checkLiteral();
  bool skipNumber();
  bool checkNumber();

  // The byte-wise string paths (json_string.cc).
  enum class Utf8Run { Done, Invalid, NeedMore };
  bool scanString(std::string_view* out, ByteBuffer& decoded);
  Utf8Run skipValidUtf8Run();
  bool decodeRest(ByteBuffer& decoded);
  bool decodeInWindow(const char* from, const char* to, char* out, size_t& used) const;
  bool skipStringBody();
  bool failEscape(const char* at);

  bool failAt(const char* at, std::string_view what);
  bool failAtPosition(size_t line, size_t column, std::string_view what);
  bool failUnexpected(std::string_view context);
  bool failTooDeep();

  JsonWindow window_;
  const char* p_;
  TokenIndex index_;

  StringArena* arena_;
  int depth_ = 0;
  bool first_ = false;  // the open container has had no member yet
  bool failed_ = false;
  // peek() has read a number, which started at this line and column.
  bool afterNumber_ = false;
  size_t numberLine_ = 0;
  size_t numberColumn_ = 0;
  bool lastAscii_ = true;
  Error error_;
  ByteBuffer keyBuffer_;
  ByteBuffer valueBuffer_;
  // 'o' or 'a' per container open inside skipValue: no deeper than the
  // nesting bound, which is checked before each is pushed.
  std::array<char, kJsonMaxDepth> skipStack_;
  size_t skipDepth_ = 0;
};
