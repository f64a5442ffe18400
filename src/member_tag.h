// Values in a member's tag text, as the binder keeps them and collection reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "vec16.h"

// The value of key in a member tag, or the empty string.
std::string_view extractTagValue(std::string_view tag, std::string_view key);

// The same in the tag's JSON string as it stands, when its only escapes are
// \" and \\: its key:" reads key:\" there (no escape makes a letter or a
// colon, and every quote there is escaped). A value found that holds no
// backslash and no byte above ASCII is the one the decoded tag gives; any
// other has to be looked up in the decoded tag.
std::string_view extractTagValueAsItStands(std::string_view tag, std::string_view key);

// Bytes that may be read after the tag given to holdsTagKeyAsItStands.
inline constexpr size_t kTagKeyReadPast = 15;

// Whether key:\" occurs in the tag as it stands, which any value of key
// there needs: a search of sixteen starts at a time, which reads up to
// kTagKeyReadPast bytes after the tag's end (the reader's window has that
// much padding after every string in it).
template <size_t K>
inline bool holdsTagKeyAsItStands(std::string_view tag, const char (&keyText)[K]) {
  constexpr size_t kKey = K - 1;
  static_assert(kKey > 0);
#if defined(GRANTSMITH_VEC16)
  // The starts where the key's first byte and the quote at the end of
  // key:\" both stand, sixteen at a time, each then compared whole.
  constexpr size_t kLast = kKey + 2;
  constexpr uint64_t kByteBits = (uint64_t{1} << kMaskBitsPerByte) - 1;
  const char* p = tag.data();
  for (size_t at = 0; at + kLast < tag.size(); at += 16) {
    uint64_t starts = mask16(both16(equal16(load16(p + at), keyText[0]), equal16(load16(p + at + kLast), '"')));
    for (; starts; starts &= ~(kByteBits << __builtin_ctzll(starts))) {
      size_t start = at + __builtin_ctzll(starts) / kMaskBitsPerByte;
      if (start + kLast >= tag.size()) return false;
      if (std::memcmp(p + start + 1, keyText + 1, kKey - 1) == 0 && std::memcmp(p + start + kKey, ":\\", 2) == 0) {
        return true;
      }
    }
  }
  return false;
#else
  const char* colonQuote = ":\\\"";
  for (size_t at = tag.find(keyText); at != std::string_view::npos; at = tag.find(keyText, at + 1)) {
    if (tag.substr(at + kKey).starts_with(colonQuote)) return true;
  }
  return false;
#endif
}
