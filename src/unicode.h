// UTF-8 decoding and the Unicode character data the program needs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr char32_t kReplacementChar = 0xFFFD;
inline constexpr char32_t kInvalidUtf8 = 0xFFFFFFFF;

// Decodes the character starting at s[i] and advances i past it. A byte at
// which no valid encoding starts (invalid, truncated, overlong, surrogate or
// beyond U+10FFFF) yields kInvalidUtf8 and advances i by one byte. Inline:
// the reader and quoting call it for every character above ASCII.
inline char32_t decodeUtf8(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) -> unsigned { return static_cast<unsigned char>(s[k]); };
  unsigned b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t left = s.size() - i;
  auto cont = [&](size_t k) { return k < left && (byte(i + k) & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (cont(1)) {
      char32_t c = ((b0 & 0x1F) << 6) | (byte(i + 1) & 0x3F);
      i += 2;
      return c;
    }
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (cont(1) && cont(2)) {
      char32_t c = ((b0 & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
      if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
        i += 3;
        return c;
      }
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (cont(1) && cont(2) && cont(3)) {
      char32_t c = ((b0 & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) |
                   ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
      if (c >= 0x10000 && c <= 0x10FFFF) {
        i += 4;
        return c;
      }
    }
  }
  ++i;
  return kInvalidUtf8;
}

// Writes the UTF-8 encoding of c to bytes; its length (1 to 4).
size_t encodeUtf8(char32_t c, char bytes[4]);

// Appends the UTF-8 encoding of c to out, a std::string or a ByteBuffer.
template <typename Bytes>
void appendUtf8(Bytes& out, char32_t c) {
  char bytes[4];
  out.append(bytes, encodeUtf8(c, bytes));
}

// General category L, M, N, P or S, or U+0020.
bool isPrintable(char32_t c);

// White space as Go's unicode.IsSpace has it: in Latin-1 tab, line feed,
// vertical tab, form feed, carriage return, space, U+0085 and U+00A0;
// beyond it the characters of Unicode's White_Space property.
bool isSpace(char32_t c);

// s without the white space (isSpace) at its ends, as Go's strings.TrimSpace
// gives it; a byte that starts no valid character is not white space.
std::string_view trimSpace(std::string_view s);

// Whether s holds a character that is not printable (isPrintable), or a
// byte that starts no valid character.
bool hasNonPrintable(std::string_view s);

// Simple (one-to-one) upper-case mapping.
char32_t simpleUpper(char32_t c);

// s with every character replaced by its simple upper-case mapping.
std::string upperSimple(std::string_view s);

// True when key equals the ASCII name under simple case folding: ASCII
// letters in any case, U+017F for s and U+212A for k.
bool equalFoldAscii(std::string_view key, std::string_view name);
