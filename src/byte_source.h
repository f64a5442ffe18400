// The bytes of standard input (or any descriptor), whatever kind of file it is.
//
// A pipe, socket, FIFO or terminal is read ahead by a thread of its own into
// a few buffers that it hands over filled, by pointer, so the caller finds
// the data already copied out of the kernel; a regular file is read
// directly, and so is a descriptor whose read fails at once (a listening
// socket, an epoll descriptor). A non-blocking descriptor waits for data
// with poll(2) and an interrupted call is retried, so neither ever shows as
// a fault.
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

// The most bytes a reading thread puts in one buffer.
inline constexpr size_t kMaxBufferSize = 1 << 17;

// Starts reading fd; the descriptor stays open and owned by the caller. Where
// no thread can be started, reads happen on the calling thread instead. A
// reading thread fills buffers of bufferSize bytes (at most kMaxBufferSize).
ByteSourcePtr openByteSource(int fd, ReadAhead readAhead = ReadAhead::Auto,
                             size_t bufferSize = kMaxBufferSize);

// Copies up to cap (at least 1) bytes into buf, waiting until one is there.
// Returns the count; 0 at the end of the input, or on a read fault with
// err set to its errno (err is 0 otherwise). A fault is reported only after
// every byte read before it has been handed out.
size_t readSome(ByteSource& source, char* buf, size_t cap, int& err);

// Whether a reading thread serves this source, so that takeBuffer works.
bool readsAhead(const ByteSource& source);

// A reading thread's buffer, handed over with the bytes [data, data + size)
// in it; the caller may also write the kBufferFront bytes before data and
// the kBufferBack bytes after the end.
inline constexpr size_t kBufferFront = 4096;
inline constexpr size_t kBufferBack = 64;
struct FilledBuffer {
  char* data = nullptr;
  size_t size = 0;
};

// The next buffer the reading thread filled, waiting until one is there: a
// buffer is handed over once it is full, or as soon as no more input is
// ready. Size 0 at the end of the input, or on a read fault with err set to
// its errno, once every byte read before it has been handed out. The caller
// holds at most two buffers at a time and gives each back with
// releaseBuffer; readSome and takeBuffer do not mix.
FilledBuffer takeBuffer(ByteSource& source, int& err);
void releaseBuffer(ByteSource& source, char* data);

// Reads fd to its end and drops the bytes, waiting and retrying as readSome
// does; allocates nothing, so a run that ends early can still consume the
// input its writer is sending.
void discardInput(int fd);
