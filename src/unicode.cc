/*
 * Turns code points into UTF-8 bytes and answers questions about characters and strings:
 * printable, white space, upper case, equal under ASCII folding. The string functions walk their
 * input with decodeUtf8, which moves the index itself, and pass each result to a per-character
 * test or mapping. ASCII mostly takes a short path of plain comparisons; beyond it, ICU's property
 * data decides. Bytes that decode to nothing arrive as kInvalidUtf8, which lies above U+10FFFF and
 * so fails both character tests.
 */
#include "unicode.h"

#include <unicode/uchar.h>

size_t encodeUtf8(char32_t c, char bytes[4]) {
  if (c < 0x80) {
    bytes[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  bytes[0] = static_cast<char>(0xF0 | (c >> 18));
  bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

bool isPrintable(char32_t c) {
  if (c == 0x20) return true;
  // Must come before the cast: kInvalidUtf8 would become a negative UChar32.
  if (c > 0x10FFFF) return false;
  constexpr uint32_t printable = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & printable) != 0;
}

bool isSpace(char32_t c) {
  if (c <= 0xFF) return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0;
  if (c > 0x10FFFF) return false;
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t next = start;
    if (!isSpace(decodeUtf8(s, next))) break;
    start = next;
  }
  size_t end = s.size();
  while (end > start) {
    // The last character starts at most three bytes back, after which only
    // continuation bytes follow; it counts only if it ends exactly at end.
    size_t first = end - 1;
    while (first > start && end - first < 4 && (static_cast<unsigned char>(s[first]) & 0xC0) == 0x80) --first;
    size_t next = first;
    char32_t c = decodeUtf8(s, next);
    // In "a" C2 A0 80, the walk back reaches C2, but U+00A0 ends one byte before end, so the stray
    // 80 stops the trimming.
    if (next != end || !isSpace(c)) break;
    end = first;
  }
  return s.substr(start, end - start);
}

bool hasNonPrintable(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) return true;
      ++i;
      continue;
    }
    if (!isPrintable(decodeUtf8(s, i))) return true;
  }
  return false;
}

char32_t simpleUpper(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
}

std::string upperSimple(std::string_view s) {
  std::string out;
  // Only an estimate, since a mapping can change the encoded length: U+0131 takes two bytes, its
  // upper case "I" one.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    // ASCII maps within itself, only a-z changing: no lookup needed.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      char ch = s[i++];
      out += ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 0x20) : ch;
      continue;
    }
    size_t start = i;
    char32_t c = decodeUtf8(s, i);
    // Caught before appendUtf8, which would encode the marker as four meaningless bytes.
    if (c == kInvalidUtf8) {
      out += s[start];  // not a character: kept as the byte it is
    } else {
      appendUtf8(out, simpleUpper(c));
    }
  }
  return out;
}

bool equalFoldAscii(std::string_view key, std::string_view name) {
  size_t k = 0;
  // One name letter may use up one to three key bytes (U+212A takes three), so the two lengths
  // can't be compared up front.
  for (char n : name) {
    if (k >= key.size()) return false;
    char lower = (n >= 'A' && n <= 'Z') ? static_cast<char>(n + 0x20) : n;
    unsigned char b = static_cast<unsigned char>(key[k]);
    if (b < 0x80) {
      char kl = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 0x20) : static_cast<char>(b);
      if (kl != lower) return false;
      ++k;
      continue;
    }
    char32_t c = decodeUtf8(key, k);
    if (!((c == 0x017F && lower == 's') || (c == 0x212A && lower == 'k'))) return false;
  }
  // Key bytes left over after the name mean no match.
  return k == key.size();
}
