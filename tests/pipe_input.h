// Decoding a document that a thread writes into a pipe, as a host does.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <thread>
#include <variant>

#include "input.h"

// Decodes doc from a pipe that a thread fills `chunk` bytes a write, read
// through a window of `window` bytes; the decoding drains the pipe, so the
// writer always ends.
inline std::variant<PluginInput, Error> readInputFromPipe(std::string_view doc, size_t chunk, size_t window) {
  int fds[2];
  if (pipe(fds) != 0) return Error{"pipe", errno, nullptr};
  std::thread writer([doc, chunk, fd = fds[1]] {
    for (size_t at = 0; at < doc.size();) {
      ssize_t n = write(fd, doc.data() + at, std::min(chunk, doc.size() - at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(fd);
  });
  auto decoded = readInputFrom(fds[0], window);
  writer.join();
  close(fds[0]);
  return decoded;
}
