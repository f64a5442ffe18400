// A strict pull reader over one JSON document, streamed from a file
// descriptor or held in memory.
//
// One pass over the bytes, no recursion: containers that are skipped are
// tracked on an explicit stack, and nesting depth is bounded. The document
// passes through a window that is refilled as reading goes on, so only the
// token being read needs to be in memory; strings handed out are therefore
// copied into the arena, and keys are valid only until the next call.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "arena.h"
#include "byte_source.h"
#include "error.h"

inline constexpr int kJsonMaxDepth = 10000;
inline constexpr size_t kJsonWindow = 1 << 18;

enum class JsonKind { Null, Bool, Number, String, Array, Object, None };

// "null", "boolean", "number", "string", "array", "object", "end of input"
std::string_view kindName(JsonKind kind);

class JsonReader {
 public:
  // Reads the document from fd as it goes, through a window of about
  // `window` bytes that grows only for a longer token.
  JsonReader(int fd, StringArena* arena, size_t window = kJsonWindow);
  // Reads a document held in memory (copied).
  JsonReader(std::string_view document, StringArena* arena);

  // Skips white space; the kind of the value that starts there (None when no
  // value can start there).
  JsonKind peek();

  // Each reads the value at the current position, of the kind peek() gave.
  bool readNull();
  // The string, stored in the arena; out null: validated and dropped.
  bool readString(std::string_view* out);
  bool beginObject();
  // The next key of the open object, or false at its end (or on a fault).
  // The key view stays valid until the next call on the reader.
  bool nextKey(std::string_view& key);
  bool beginArray();
  // True when the open array has another element, false at its end (or on a fault).
  bool nextElement();
  // Validates the value at the current position and drops it.
  bool skipValue();
  // Whether the last key or string read held only ASCII characters.
  bool lastStringAscii() const { return lastAscii_; }
  // After the top-level value: only white space may follow.
  bool finish();
  // Reads and drops the rest of the input, so a writer is never cut off.
  void drain();

  bool failed() const { return failed_; }
  // The first fault, with its line and column.
  const Error& error() const { return error_; }
  // Records a fault found by the caller at the current value.
  bool fail(std::string_view what);

 private:
  bool more();
  bool ensure(size_t n);
  void skipSpace();
  bool enter();
  bool failAt(const char* at, std::string_view what);
  bool failUnexpected(std::string_view context);
  enum class Utf8Run { Done, Invalid, NeedMore };
  bool scanString(std::string_view* out, ByteBuffer& decoded);
  Utf8Run skipValidUtf8Run();
  bool decodeRest(ByteBuffer& decoded);
  bool skipStringBody();
  bool skipEscape();
  bool skipNumber();
  bool skipLiteral();
  bool expectKeyColon();

  // The window: [begin_, end_) holds input, followed by zero padding.
  std::unique_ptr<char[]> window_;
  size_t capacity_ = 0;
  const char* begin_ = nullptr;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  ByteSourcePtr source_;  // none for a document held in memory
  bool eof_ = true;
  size_t dropped_ = 0;     // input bytes before begin_
  size_t line_ = 1;        // line of p_, counted in white space
  size_t lineStart_ = 0;   // offset of the first byte of that line

  StringArena* arena_;
  int depth_ = 0;
  bool first_ = false;  // the open container has had no member yet
  bool failed_ = false;
  bool readFault_ = false;
  bool lastAscii_ = true;
  Error error_;
  ByteBuffer keyBuffer_;
  ByteBuffer valueBuffer_;
  std::string skipStack_;  // 'o' or 'a' per container open inside skipValue
};

// Bytes of zero padding after the window's content; scans may read that far.
inline constexpr size_t kJsonPadding = 64;

// The offset of the first byte from p on that is '"', '\\', below 0x20 or,
// when nonAscii is set, at or above 0x80; the zero padding guarantees one.
// Exposed for tests.
size_t findStringSpecialScalar(const char* p, bool nonAscii);
size_t findStringSpecial(const char* p, bool nonAscii);
