// Hexadecimal digits in the program's text: escapes in quoted forms, bytes
// in messages.
#pragma once

#include <cstdint>
#include <string>

// Appends the low `digits` hex digits of value, lower-case unless upper.
inline void appendHex(std::string& out, uint32_t value, int digits, bool upper = false) {
  static constexpr char kDigits[] = "0123456789abcdef0123456789ABCDEF";
  const char* table = upper ? kDigits + 16 : kDigits;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += table[(value >> shift) & 15];
}
