// A strict pull reader over one JSON document, streamed from a file
// descriptor or held in memory.
//
// Two stages: the token index (token_index.h) classifies the window's bytes
// (window.h) 64 at a time, and the reader's walk takes every token from it
// in order (token_stream.h), so it never reads white space; a string's body
// is looked at only where the index marks a byte that needs it, by the one
// string routine (string.h) that every key and value, kept or skipped, goes
// through. No recursion: containers that are skipped are tracked on an
// explicit stack, and nesting depth is bounded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "arena.h"
#include "error.h"
#include "json/string.h"
#include "json/token_stream.h"

inline constexpr int kJsonMaxDepth = 10000;
inline constexpr size_t kJsonWindow = 1 << 18;
// White space before the top-level value, and after it, is read up to this
// much (give or take a window); more is a fault, as nothing ends an endless
// stream of it.
inline constexpr size_t kJsonSpaceMax = size_t{64} << 20;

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
  // Reads a padded document in memory where it lies, copying none of it;
  // it must outlive the reader.
  JsonReader(const PaddedJson& document, StringArena* arena);

  // The kind of the value that starts at the next token. A number or
  // literal is checked first: None when it is malformed (the fault is
  // recorded) or when no value can start there. A number is read by the
  // check, as it streams by: after Number, skipValue() steps on and fail()
  // reports at the number's start.
  JsonKind peek() {
    if (!afterNumber_) {
      char c = *at();
      if (c == '"') return JsonKind::String;
      if (c == '{') return JsonKind::Object;
      if (c == '[') return JsonKind::Array;
    }
    return peekSlow();
  }

  // Each reads the value at the next token, of the kind peek() gave.
  bool readNull();
  // The string, stored in the arena; out null: validated and dropped.
  bool readString(std::string_view* out);
  // The string, only looked at: the view stays valid until the next call.
  bool viewString(std::string_view* view);
  // The string at the next token (peek() gave String) as it stands between
  // its quotes, when it lies in the window and no byte of it is special: its
  // escapes, if any, are \" and \\. The walk does not move: the caller
  // looks at it, then reads or skips it. The view stays valid until then,
  // and kJsonPadding bytes after it may be read.
  bool peekRawString(std::string_view* raw);
  bool beginObject() { return open(); }
  // The next key of the open object, or false at its end (or on a fault).
  // The key view stays valid until the next call on the reader.
  bool nextKey(std::string_view& key) {
    TokenPlace w = walk();
    bool next = member(w, true, takeFirst()) == Member::Next && keyColon(w, Keep::Text, &key);
    lend(w);
    return next;
  }
  bool beginArray() { return open(); }
  // True when the open array has another element, false at its end (or on
  // a fault).
  bool nextElement() {
    TokenPlace w = walk();
    bool next = member(w, false, takeFirst()) == Member::Next;
    lend(w);
    return next;
  }
  // Validates the value at the next token and drops it.
  bool skipValue() {
    // A string inline, the value most often skipped.
    TokenPlace w = walk();
    const char* t = at(w);
    if (afterNumber_ || *t != '"') {
      lend(w);
      return skipValueSlow();
    }
    w.take();
    bool skipped = takeString(w, t, Keep::Nothing, nullptr);
    lend(w);
    return skipped;
  }
  // Whether the last key or string read held only ASCII characters: always
  // so when true; false is only a hint.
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
  enum class Member { Closed, Next, Failed };

  // The walk stands at the index's first token not taken yet. The steps of
  // the grammar below move a place (TokenPlace) of the walk: the index's
  // own, or a copy that a loop holds in registers (skipValueSlow). Every
  // call that is not inlined moves the index's own, so a copy is lent to
  // it for the call and reclaimed after.
  TokenIndex& index() { return stream_.index(); }
  TokenPlace& walk() { return index().walk(); }
  void lend(const TokenPlace& w) { walk() = w; }
  void reclaim(TokenPlace& w) { w = walk(); }
  const char* end() const { return stream_.end(); }
  // That token, refilling the window when none is left in it; end() only at
  // the end of the input (or after a fault).
  const char* at(TokenPlace& w) {
    if (w.inBlock() || index().stepIndexed(w)) return w.at();
    lend(w);
    const char* t = index().nextInBlocks();
    if (t >= end()) t = atSlow();
    reclaim(w);
    return t;
  }
  const char* at() { return at(walk()); }
  const char* atSlow();
  // Takes the token at().
  void step() { walk().take(); }
  // stream_.refill, and a failed read recorded as the fault.
  bool refill(const char*& keep, bool inString);
  bool failRead();

  // The grammar, each step once.
  JsonKind peekSlow();
  bool skipValueSlow();
  bool skipFrom(TokenPlace& w);
  bool takeFirst() {
    bool first = first_;
    first_ = false;
    return first;
  }
  // Steps into the container at the next token: false, with the fault
  // recorded, past the nesting bound.
  bool enter(TokenPlace& w) {
    if (++depth_ > kJsonMaxDepth) {
      lend(w);
      failTooDeep();
      reclaim(w);
      return false;
    }
    w.take();
    return true;
  }
  bool open() { return enter(walk()) && (first_ = true); }
  // Between the members of the open container, after its opening (first)
  // or after a member: Closed at its end (consumed), Next when a member
  // follows (any comma consumed), Failed on a fault.
  Member member(TokenPlace& w, bool inObject, bool first) {
    const char* t = at(w);
    if (*t == (inObject ? '}' : ']')) {  // never a padding byte
      --depth_;
      w.take();
      return Member::Closed;
    }
    if (first) return failed_ ? Member::Failed : Member::Next;
    if (*t == ',') {
      w.take();
      return Member::Next;
    }
    lend(w);
    failUnexpected(t, inObject ? "after object member" : "after array element");
    reclaim(w);
    return Member::Failed;
  }
  // A key and its colon; the key decoded into *key, or only checked.
  bool keyColon(TokenPlace& w, Keep keep, std::string_view* key) {
    const char* t = at(w);
    if (*t != '"') {
      lend(w);
      failUnexpected(t, "looking for beginning of object key");
      reclaim(w);
      return false;
    }
    w.take();
    if (!takeString(w, t, keep, key)) return false;
    if (!w.inBlock() || *w.at() != ':') {
      lend(w);
      bool colon = colonAfterKey(keep, key);
      reclaim(w);
      return colon;
    }
    w.take();
    return true;
  }
  bool colonAfterKey(Keep keep, std::string_view* key);
  // The literal at the next token, checked: where it ends, or null.
  const char* checkLiteral();
  const char* scanNumber(const char* at);
  bool checkNumber();
  void afterScalar(const char* end) { index().seek(end, false); }

  // The string whose opening quote `open` the walk has just taken, through
  // the one string routine: its text into *text (Keep::Text).
  bool takeString(TokenPlace& w, const char* open, Keep keep, std::string_view* text) {
    if (scanString(stream_, w, open, keep, scratch_, text, &lastAscii_, stringFault_)) return true;
    lend(w);
    failString();
    reclaim(w);
    return false;
  }
  bool failString();

  bool failAt(const char* at, std::string_view what);
  bool failAtPosition(size_t line, size_t column, std::string_view what);
  bool failUnexpected(const char* at, std::string_view context);
  bool failTooDeep();

  TokenStream stream_;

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
  StringFault stringFault_;
  // Decoded strings, and keys kept across a refill.
  ByteBuffer scratch_;
  // '{' or '[' per container open inside skipValue: no deeper than the
  // nesting bound, which is checked before each is pushed.
  std::array<char, kJsonMaxDepth> skipStack_;
  size_t skipDepth_ = 0;
};
