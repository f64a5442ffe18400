// An in-memory file for the fuzz targets to stream a document from, the way
// standard input would deliver it.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string_view>

// Makes fd hold exactly bytes, positioned at its start; false on a fault.
inline bool fillMemoryFile(int fd, std::string_view bytes) {
  if (ftruncate(fd, 0) != 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return lseek(fd, 0, SEEK_SET) == 0;
}
