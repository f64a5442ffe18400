// The bytes of standard input (or any descriptor), whatever kind of file it is.
//
// A pipe, socket, FIFO or terminal is read ahead by a thread of its own into
// a bounded ring, so the caller finds the data already copied out of the
// kernel; a regular file is read directly, and so is a descriptor whose read
// fails at once (a listening socket, an epoll descriptor). A non-blocking descriptor waits
// for data with poll(2) and an interrupted call is retried, so neither ever
// shows as a fault.
#pragma once

#include <cstddef>
#include <memory>

struct ByteSource;
struct ByteSourceCloser {
  void operator()(ByteSource* source) const;
};
using ByteSourcePtr = std::unique_ptr<ByteSource, ByteSourceCloser>;

enum class ReadAhead {
  Auto,  // a thread for streams, direct reads for files
  Off,   // every read on the calling thread
};

// Starts reading fd; the descriptor stays open and owned by the caller. Where
// no thread can be started, reads happen on the calling thread instead.
ByteSourcePtr openByteSource(int fd, ReadAhead readAhead = ReadAhead::Auto);

// Copies up to cap (at least 1) bytes into buf, waiting until one is there.
// Returns the count; 0 at the end of the input, or on a read fault with
// err set to its errno (err is 0 otherwise). A fault is reported only after
// every byte read before it has been handed out.
size_t readSome(ByteSource& source, char* buf, size_t cap, int& err);

// Whether a reading thread serves this source; for tests.
bool readsAhead(const ByteSource& source);

// What a run that has already failed still reads of its input, for a host
// that is finishing its document: up to its end, but no more than
// kDrainBytes and for no longer than kDrainMilliseconds, so that endless
// input (/dev/zero, a writer that never closes) cannot keep the run alive.
inline constexpr size_t kDrainBytes = size_t{256} << 20;
inline constexpr int kDrainMilliseconds = 2000;

// Reads the rest of the input, cap bytes at a time into buf, and drops it,
// within those bounds.
void drainSource(ByteSource& source, char* buf, size_t cap);

// Reads fd and drops the bytes as drainSource does; allocates nothing, so a
// run that ends early can still consume the input its writer is sending.
void discardInput(int fd);
