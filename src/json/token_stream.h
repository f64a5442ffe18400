// The window and the index of its tokens, which move together: a refill
// moves the window's bytes, and the index goes on where the walk stands.
// The grammar (reader.h) and the string routine (string.h) both walk on it.
#pragma once

#include <cstddef>
#include <string_view>

#include "json/block_classifier.h"
#include "json/token_index.h"
#include "json/window.h"

class TokenStream {
 public:
  // Streams fd, at most readSize bytes a read; the kernel classifies.
  TokenStream(int fd, size_t readSize, const Classifier& kernel);
  // A document held in memory, which must outlive the stream.
  TokenStream(std::string_view document, size_t readSize, const Classifier& kernel);
  // A padded document held in memory, read where it lies.
  TokenStream(const PaddedJson& document, const Classifier& kernel);

  const char* begin() const { return window_.begin(); }
  // Zero padding follows it.
  const char* end() const { return window_.end(); }
  // No more bytes will come: the input ended or a read failed.
  bool finished() const { return window_.finished(); }
  // The errno of a failed read, 0 when none failed.
  int readError() const { return window_.readError(); }
  void position(const char* at, size_t& line, size_t& column) const { window_.position(at, line, column); }
  // The offset in the input of at, a byte in the window or at its end.
  size_t offsetOf(const char* at) const { return window_.offsetOf(at); }
  // Reads and drops the rest of the input, within drainSource's bounds.
  void drain() { window_.drain(); }

  // The walk over the window's tokens.
  TokenIndex& index() { return index_; }
  // Refills the window, keeping [keep, end()), which moves to its start
  // (keep is set to where it went); inString: keep lies in a string body.
  // False when no byte came. After a failed read the index gives no more
  // tokens.
  bool refill(const char*& keep, bool inString);

 private:
  JsonWindow window_;
  TokenIndex index_;
};
