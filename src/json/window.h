// The bytes of a JSON document as the reader sees them: a window over the
// input that is refilled as reading goes on, with zero padding after its
// content so that block scans may read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "byte_source.h"
#include "json/block_classifier.h"
#include "json/padded_json.h"

class JsonWindow {
 public:
  // Streams fd, asking for at most readSize bytes a read; the window grows
  // from readSize only when a kept tail needs it. The kernel counts the
  // line feeds of the bytes it drops.
  JsonWindow(int fd, size_t readSize, const Classifier& kernel);
  // A document held in memory, which must outlive the window: copied into
  // it readSize bytes at a time, as if read.
  JsonWindow(std::string_view document, size_t readSize, const Classifier& kernel);
  // A padded document held in memory, which must outlive the window: the
  // window is the document itself, read where it lies, and nothing follows.
  explicit JsonWindow(const PaddedJson& document, const Classifier& kernel);

  const char* begin() const { return begin_; }
  const char* end() const { return end_; }
  // No more bytes will come: the input ended or a read failed.
  bool finished() const { return eof_ || readError_ != 0; }
  // The errno of a failed read, 0 when none failed.
  int readError() const { return readError_; }

  // Drops the bytes before keep, moves [keep, end) to begin() and reads
  // more behind them. False when no byte came; the input has ended then,
  // or a read failed.
  bool refill(const char* keep);
  // Reads and drops the rest of the input, within drainSource's bounds.
  void drain();
  // The offset in the input of at, a byte in the window or at its end.
  size_t offsetOf(const char* at) const { return dropped_ + static_cast<size_t>(at - begin_); }

  // The 1-based line and column (in bytes) of at, a byte in the window or
  // at its end. Every line feed before at counts: one inside a string would
  // have been a fault already.
  void position(const char* at, size_t& line, size_t& column) const;

 private:
  const Classifier* kernel_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t readSize_ = 0;
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  ByteSourcePtr source_;    // none for a document held in memory
  std::string_view unread_;  // the part of a document in memory not yet copied
  bool eof_ = true;
  int readError_ = 0;
  size_t dropped_ = 0;        // input bytes before begin_
  size_t droppedLines_ = 0;   // line feeds among them
  size_t lineStart_ = 0;      // offset just past the last of those line feeds
};
