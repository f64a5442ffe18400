// A strict pull reader over one JSON document held in memory.
//
// One pass over the bytes, no recursion: containers that are skipped are
// tracked on an explicit stack, and nesting depth is bounded. The buffer must
// be followed by kJsonPadding zero bytes so that scans can read ahead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "arena.h"
#include "error.h"

inline constexpr size_t kJsonPadding = 64;
inline constexpr int kJsonMaxDepth = 10000;

enum class JsonKind { Null, Bool, Number, String, Array, Object, None };

// "null", "boolean", "number", "string", "array", "object", "end of input"
std::string_view kindName(JsonKind kind);

class JsonReader {
 public:
  // data[size .. size + kJsonPadding) must be readable zero bytes. Strings that
  // need decoding are stored in arena; others are views into data.
  JsonReader(const char* data, size_t size, StringArena* arena);

  // Skips white space; the kind of the value that starts there (None when no
  // value can start there).
  JsonKind peek();

  // Each reads the value at the current position, of the kind peek() gave.
  bool readNull();
  // out null: the string is validated and dropped.
  bool readString(std::string_view* out);
  bool beginObject();
  // The next key of the open object, or false at its end (or on a fault).
  // The key view stays valid until the next call.
  bool nextKey(std::string_view& key);
  bool beginArray();
  // True when the open array has another element, false at its end (or on a fault).
  bool nextElement();
  // text itself when it is a view into the document, else a copy in the arena.
  std::string_view keep(std::string_view text);
  // Validates the value at the current position and drops it.
  bool skipValue();
  // After the top-level value: only white space may follow.
  bool finish();

  bool failed() const { return failed_; }
  // The first fault, with its line and column.
  const Error& error() const { return error_; }
  // Records a fault found by the caller at the current value.
  bool fail(std::string_view what);

 private:
  void skipSpace();
  bool enter();
  bool failAt(const char* at, std::string_view what);
  bool failUnexpected(std::string_view context);
  bool scanString(std::string_view* out, std::string& decoded);
  bool decodeRest(const char* start, std::string& decoded);
  bool skipStringBody();
  bool skipEscape();
  bool skipNumber();
  bool skipLiteral();
  bool expectKeyColon();

  const char* begin_;
  const char* p_;
  const char* end_;
  StringArena* arena_;
  int depth_ = 0;
  bool first_ = false;  // the open container has had no member yet
  bool failed_ = false;
  Error error_;
  std::string keyBuffer_;
  std::string valueBuffer_;
  std::string skipStack_;  // 'o' or 'a' per container open inside skipValue
};

// The offset of the first byte in [p, p + 16 .. ) that is '"', '\\', below
// 0x20 or, when nonAscii is set, at or above 0x80; scanning stops at the
// first such byte, which the zero padding guarantees. Exposed for tests.
size_t findStringSpecialScalar(const char* p, bool nonAscii);
size_t findStringSpecial(const char* p, bool nonAscii);
