// The read side on its own: standard input through the byte source, as the
// plugin reads it, into a window of the plugin's size, with a stand-in for
// the decoder that passes over every byte ROUNDS times (one round runs at
// about 1.2 GB/s on the benchmark machine). Prints the byte count and the
// CPU time of the consuming thread, which is what reading costs the decoder.
//
//   cmake --build --preset default --target read_ahead_bench
//   cat FILE | build/default/read_ahead_bench ahead 1    (or: direct 1)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "byte_source.h"
#include "json/reader.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "ahead") != 0 && std::strcmp(argv[1], "direct") != 0)) {
    std::fprintf(stderr, "usage: read_ahead_bench ahead|direct ROUNDS < input\n");
    return 2;
  }
  ReadAhead readAhead = std::strcmp(argv[1], "ahead") == 0 ? ReadAhead::Auto : ReadAhead::Off;
  int rounds = std::atoi(argv[2]);
  fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
  ByteSourcePtr source = openByteSource(STDIN_FILENO, readAhead);
  auto window = std::make_unique<char[]>(kJsonWindow);
  uint64_t total = 0, hash = 0;
  int err = 0;
  while (size_t n = readSome(*source, window.get(), kJsonWindow, err)) {
    total += n;
    for (int r = 0; r < rounds; ++r) {
      for (size_t i = 0; i < n; ++i) hash = hash * 31 + static_cast<unsigned char>(window[i]);
    }
  }
  if (err != 0) {
    std::fprintf(stderr, "read: %s\n", std::strerror(err));
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  std::printf("%llu bytes; consuming thread %.1f ms user, %.1f ms system (hash %llx)\n",
              static_cast<unsigned long long>(total), ms(usage.ru_utime), ms(usage.ru_stime),
              static_cast<unsigned long long>(hash));
}
