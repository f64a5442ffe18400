#include "byte_source.h"

#include <unistd.h>

#include <cerrno>

struct ByteSource {
  int fd;
};

void ByteSourceCloser::operator()(ByteSource* source) const { delete source; }

ByteSourcePtr openByteSource(int fd) { return ByteSourcePtr(new ByteSource{fd}); }

size_t readSome(ByteSource& source, char* buf, size_t cap, int& err) {
  err = 0;
  for (;;) {
    ssize_t n = ::read(source.fd, buf, cap);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    err = errno;
    return 0;
  }
}
