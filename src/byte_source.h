// The bytes of standard input (or any descriptor), whatever kind of file it is.
#pragma once

#include <cstddef>
#include <memory>

struct ByteSource;
struct ByteSourceCloser {
  void operator()(ByteSource* source) const;
};
using ByteSourcePtr = std::unique_ptr<ByteSource, ByteSourceCloser>;

// Starts reading fd; the descriptor stays open and owned by the caller.
ByteSourcePtr openByteSource(int fd);

// Copies up to cap bytes into buf, waiting until at least one is there.
// Returns the count; 0 at the end of the input, or on a read fault with
// err set to its errno (err is 0 otherwise).
size_t readSome(ByteSource& source, char* buf, size_t cap, int& err);
