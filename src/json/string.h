// The syntax of JSON strings, for the reader's two ways through them: the
// walk on the index (json_reader.cc), which finds a string's marks on the
// block masks, and the byte-wise paths (json_string.cc), which decode and
// describe what the masks leave to them.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "unicode.h"

// Character classes.
inline constexpr unsigned char kJsonSpace = 1;
inline constexpr unsigned char kJsonSpecial = 2;   // '"', '\\' or below 0x20
inline constexpr unsigned char kJsonNonAscii = 4;  // at or above 0x80

inline constexpr auto kJsonClass = [] {
  struct Table {
    unsigned char v[256] = {};
  } t;
  for (int c = 0; c < 0x20; ++c) t.v[c] = kJsonSpecial;
  t.v[static_cast<unsigned char>('"')] = kJsonSpecial;
  t.v[static_cast<unsigned char>('\\')] = kJsonSpecial;
  for (int c = 0x80; c < 0x100; ++c) t.v[c] = kJsonNonAscii;
  t.v[static_cast<unsigned char>(' ')] |= kJsonSpace;
  t.v[static_cast<unsigned char>('\t')] |= kJsonSpace;
  t.v[static_cast<unsigned char>('\n')] |= kJsonSpace;
  t.v[static_cast<unsigned char>('\r')] |= kJsonSpace;
  return t;
}();

inline unsigned char jsonClass(char c) { return kJsonClass.v[static_cast<unsigned char>(c)]; }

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

// Copies the n bytes at from to `to` 16 at a time, for decoding in place:
// reads and writes up to 15 bytes past them.
inline void copyRunOver(char* to, const char* from, size_t n) {
  for (size_t i = 0; i < n; i += 16) std::memcpy(to + i, from + i, 16);
}

// A byte shown in a message: 'x' for printable ASCII, U+XXXX otherwise.
std::string describeByte(const char* p);

// The offset of the first byte from p on that is '"', '\\', below 0x20 or,
// when nonAscii is set, at or above 0x80; the zero padding guarantees one.
size_t findStringSpecial(const char* p, bool nonAscii);
// The same, a byte at a time; for tests.
size_t findStringSpecialScalar(const char* p, bool nonAscii);
