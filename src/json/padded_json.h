// A JSON document held in memory with the zero padding the reader's scans
// read past the end already behind it: the reader reads it where it lies,
// as one window, and copies none of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bytes of zero padding after a window's content; scans may read that far.
inline constexpr size_t kJsonPadding = 64;

struct PaddedJson {
  std::string bytes;  // the document, then kJsonPadding zero bytes
  std::string_view text() const { return std::string_view(bytes).substr(0, bytes.size() - kJsonPadding); }
};

inline PaddedJson padJson(std::string document) {
  document.append(kJsonPadding, '\0');
  return {std::move(document)};
}
