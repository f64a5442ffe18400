// Buffered writing to a file descriptor, with every fault kept.
#pragma once

#include <string>
#include <string_view>

struct OutBuffer {
  int fd;
  std::string pending;
  int error = 0;  // errno of the first failed write, 0 while none failed
};

// Writes all of text to fd, retrying short and interrupted writes and
// waiting for room on a non-blocking descriptor; 0 or the errno.
int writeAll(int fd, std::string_view text);

// Appends one message; a message is never split across two writes.
void appendMessage(OutBuffer& out, std::string_view message);

// Writes what is pending; 0 or the errno of the first failure.
int flush(OutBuffer& out);
