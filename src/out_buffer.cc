/*
 * Writes text until all is out or an error stops it, and gathers messages so that several can
 * share one write. The first error stays in the buffer: later flushes drop their text unwritten
 * and return it again.
 */
#include "out_buffer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

int writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A non-blocking descriptor with a slow reader: wait for room.
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
        continue;
      }
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int flush(OutBuffer& out) {
  if (out.fd < 0 || out.pending.empty()) return out.error;
  if (out.error == 0) out.error = writeAll(out.fd, out.pending);
  out.pending.clear();
  return out.error;
}

void appendMessage(OutBuffer& out, std::string_view message) {
  // Flushing first keeps the message whole, even one longer than kOutBlock.
  if (out.pending.size() + message.size() > kOutBlock) flush(out);
  out.pending += message;
  ++out.messages;
}
