/*
 * Presents a JSON input, streamed or held in memory, as a window of bytes followed by zero
 * padding. The two buffered forms start empty, and each refill slides the kept tail to the front
 * and reads behind it; a padded document is one full window from the start. Running totals of what
 * was dropped let positions refer to the whole input.
 */
#include "json/window.h"

#include <algorithm>
#include <cstring>

JsonWindow::JsonWindow(int fd, size_t readSize, const Classifier& kernel)
    : kernel_(&kernel),
      capacity_(readSize > 0 ? readSize : 1),
      readSize_(capacity_),
      source_(openByteSource(fd)),
      eof_(false) {
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_ + kJsonPadding);
  begin_ = end_ = buffer_.get();
  std::memset(buffer_.get(), 0, kJsonPadding);
}

JsonWindow::JsonWindow(std::string_view document, size_t readSize, const Classifier& kernel)
    : kernel_(&kernel),
      capacity_(std::max<size_t>(std::min(document.size(), readSize), 1)),
      readSize_(capacity_),
      unread_(document),
      eof_(false) {
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_ + kJsonPadding);
  begin_ = end_ = buffer_.get();
  std::memset(buffer_.get(), 0, kJsonPadding);
}

// With eof_ set from the start, refill and drain return before they touch buffer_, which stays
// null here.
JsonWindow::JsonWindow(const PaddedJson& document, const Classifier& kernel)
    : kernel_(&kernel), begin_(document.text().data()), end_(begin_ + document.text().size()), eof_(true) {}

bool JsonWindow::refill(const char* keep) {
  if (finished()) return false;
  size_t keepOffset = static_cast<size_t>(keep - begin_);
  size_t tail = static_cast<size_t>(end_ - keep);
  // Counted before the move below overwrites the dropped bytes.
  size_t lines = kernel_->countLineFeeds(begin_, keep);
  if (lines) {
    droppedLines_ += lines;
    const void* last = memrchr(begin_, '\n', keepOffset);
    lineStart_ = dropped_ + static_cast<size_t>(static_cast<const char*>(last) - begin_) + 1;
  }
  dropped_ += keepOffset;
  // Doubling once the tail fills over half the buffer leaves room for at least one byte, so a read
  // of none means the end: capacity 1 with a tail of 1 grows to 2.
  if (tail > capacity_ / 2) {
    // Only a held token or a tiny window keeps this much: grow.
    size_t grown = capacity_ * 2;
    auto bigger = std::make_unique_for_overwrite<char[]>(grown + kJsonPadding);
    std::memcpy(bigger.get(), keep, tail);
    buffer_ = std::move(bigger);
    capacity_ = grown;
  } else if (keepOffset != 0) {
    std::memmove(buffer_.get(), keep, tail);
  }
  char* fresh = buffer_.get();
  begin_ = fresh;
  end_ = fresh + tail;
  size_t room = capacity_ - tail;
  size_t want = room < readSize_ ? room : readSize_;
  int err = 0;
  size_t n;
  if (source_) {
    n = readSome(*source_, fresh + tail, want, err);
  } else {
    n = std::min(want, unread_.size());
    if (n) std::memcpy(fresh + tail, unread_.data(), n);
    unread_.remove_prefix(n);
  }
  if (err != 0) readError_ = err;
  if (n == 0 && err == 0) eof_ = true;
  end_ += n;
  // Older content may lie here, so the padding is written anew.
  std::memset(fresh + tail + n, 0, kJsonPadding);
  return n > 0;
}

void JsonWindow::drain() {
  if (finished() || !source_) return;
  drainSource(*source_, buffer_.get(), capacity_);  // bounded: see kDrainBytes
  eof_ = true;
}

void JsonWindow::position(const char* at, size_t& line, size_t& column) const {
  size_t lines = droppedLines_ + kernel_->countLineFeeds(begin_, at);
  // Holds when no line feed lies between begin_ and at: with dropped_ 100, lineStart_ 90 and at 5
  // bytes in, the column is 105 - 90 + 1 = 16.
  size_t start = lineStart_;
  if (at > begin_) {
    if (const void* last = memrchr(begin_, '\n', static_cast<size_t>(at - begin_))) {
      start = dropped_ + static_cast<size_t>(static_cast<const char*>(last) - begin_) + 1;
    }
  }
  size_t offset = dropped_ + static_cast<size_t>(at - begin_);
  line = lines + 1;
  column = offset >= start ? offset - start + 1 : 1;
}
