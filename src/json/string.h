// JSON strings: the one routine that reads a string, kept or skipped, key
// or value, whole in the window or across refills, on the marks of the
// index; the syntax of escapes and what they stand for; how a byte is shown
// in a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "arena.h"
#include "json/token_stream.h"
#include "unicode.h"

// What the string routine keeps of a string: its decoded text, or nothing
// (only its syntax is checked).
enum class Keep { Text, Nothing };

// A fault in a string: where, and what (its message without the position).
struct StringFault {
  const char* at = nullptr;
  std::string what;
};

bool scanStringBody(TokenStream& stream, const char* open, Keep keep, ByteBuffer& scratch, std::string_view* text,
                    bool* plain, StringFault& fault);

// The string whose opening quote `open` the walk has just taken, read on
// to past its closing quote: false on a fault. With Keep::Text, *text is
// its decoded text (a view into the window when the string needed no
// change and the window did not move, else into scratch; valid until either
// changes), and *plain whether its body held no byte that needed a look
// (then it is ASCII, as it stands). The walk's place is `walk`, the index's
// own or a copy, which the body's routine is lent and hands back. The first
// step inline: the next token is the closing quote, in the window, of a
// body whose index flags nothing in it.
inline bool scanString(TokenStream& stream, TokenPlace& walk, const char* open, Keep keep, ByteBuffer& scratch,
                       std::string_view* text, bool* plain, StringFault& fault) {
  TokenIndex& index = stream.index();
  const char* close = index.current(walk);
  if (close >= stream.end() || index.closesMarked(walk, close, keep == Keep::Nothing)) {
    index.walk() = walk;
    bool read = scanStringBody(stream, open, keep, scratch, text, plain, fault);
    walk = index.walk();
    return read;
  }
  walk.take();
  if (keep == Keep::Text) {
    *text = std::string_view(open + 1, static_cast<size_t>(close - open - 1));
    *plain = true;
  }
  return true;
}

// Each byte's value as a hex digit, or -1.
inline constexpr auto kHexValue = [] {
  struct Table {
    signed char v[256] = {};
  } t;
  for (int c = 0; c < 256; ++c) {
    t.v[c] = c >= '0' && c <= '9' ? static_cast<signed char>(c - '0')
             : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
             : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                    : -1;
  }
  return t;
}();

inline int hexValue(char c) { return kHexValue.v[static_cast<unsigned char>(c)]; }

// The four hex digits at p as a code unit, or -1.
inline int hex4(const char* p) {
  int a = hexValue(p[0]), b = hexValue(p[1]), c = hexValue(p[2]), d = hexValue(p[3]);
  if ((a | b | c | d) < 0) return -1;
  return (a << 12) | (b << 8) | (c << 4) | d;
}

// What each two-byte escape stands for, by the byte after the backslash;
// 0 for 'u' and for bytes that start no escape.
inline constexpr auto kShortEscape = [] {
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

inline char shortEscape(char c) { return kShortEscape.v[static_cast<unsigned char>(c)]; }

// The length of the escape at p (a backslash): 2, or 6 for \uXXXX; 0 when
// it is malformed.
inline size_t escapeLength(const char* p) {
  if (shortEscape(p[1])) return 2;
  return p[1] == 'u' && hex4(p + 2) >= 0 ? 6 : 0;
}

// The character of the well-formed \\uXXXX escape at p: a high surrogate
// pairs only with a low one that follows at once, and any other surrogate
// stands for U+FFFD (what follows is then decoded by itself). Sets length to
// the bytes taken, 6 or 12.
inline char32_t unicodeEscape(const char* p, size_t& length) {
  int unit = hex4(p + 2);
  length = 6;
  if (unit < 0xD800 || unit > 0xDFFF) return static_cast<char32_t>(unit);
  if (unit <= 0xDBFF && p[6] == '\\' && p[7] == 'u') {
    int low = hex4(p + 8);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      length = 12;
      return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
    }
  }
  return kReplacementChar;
}

// A byte shown in a message: 'x' for printable ASCII, U+XXXX below 0x80,
// byte 0xXX above.
std::string describeByte(const char* p);
