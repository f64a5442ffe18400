// A JSON document held in memory with the zero padding the reader's scans
// read past the end already behind it: the reader reads it where it lies,
// as one window, and copies none of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// Bytes of zero padding after a window's content; scans may read that far.
inline constexpr size_t kJsonPadding = 64;

class PaddedJson {
 public:
  explicit PaddedJson(std::string document) : bytes_(std::move(document)) { bytes_.append(kJsonPadding, '\0'); }
  std::string_view text() const { return std::string_view(bytes_).substr(0, bytes_.size() - kJsonPadding); }

 private:
  std::string bytes_;  // the document, then the padding
};
