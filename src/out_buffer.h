// Writing to a file descriptor with every fault kept: the run's messages,
// buffered, and the blocks of the registry file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What is held before it is written: large enough that a write costs little
// per byte, small enough that the file never needs much memory.
inline constexpr size_t kOutBlock = 64 * 1024;

struct OutBuffer {
  int fd = -1;          // -1: nothing is written; pending keeps the text
  std::string pending;  // appended and not yet written
  int error = 0;        // errno of the first failed write, 0 while none failed
  size_t messages = 0;  // messages appended so far, written or not
};

// Writes all of text to fd, retrying short and interrupted writes and
// waiting for room on a non-blocking descriptor; 0 or the errno.
int writeAll(int fd, std::string_view text);

// Appends one message; a message is never split across two writes.
void appendMessage(OutBuffer& out, std::string_view message);

// Writes what is pending; 0 or the errno of the first failure.
int flush(OutBuffer& out);
