// The window over a stream: every byte in order whatever is kept across a
// refill, zero padding after the end, positions that count dropped lines,
// and a fault only after the bytes before it; with the reading thread's
// buffers shown in place and with direct reads.
#include "json_window.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Bytes with line feeds among them, and no run of 8 repeats.
std::string pattern(size_t size) {
  std::string text(size, '\0');
  uint64_t x = 0x9E3779B97F4A7C15u;
  for (char& c : text) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x % 7 == 0 ? '\n' : 'a' + x % 26);
  }
  return text;
}

void writeAll(int fd, std::string_view text, size_t chunk, bool pause) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), std::min(chunk, text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    text.remove_prefix(static_cast<size_t>(n));
    if (pause) std::this_thread::sleep_for(50us);
  }
}

// Refills until the end, keeping `keep` bytes before the end each time (all
// of them for a window that must grow), and checks what the window shows
// against the input at every step. Returns the read fault.
int checkRefills(JsonWindow& window, std::string_view input, size_t keep) {
  size_t begin = 0;  // input offset of window.begin()
  for (;;) {
    size_t size = static_cast<size_t>(window.end() - window.begin());
    EXPECT_EQ(std::string_view(window.begin(), size), input.substr(begin, size)) << "at " << begin;
    EXPECT_TRUE(std::all_of(window.end(), window.end() + kJsonPadding, [](char c) { return c == 0; }));
    size_t line, column;
    window.position(window.end(), line, column);
    std::string_view before = input.substr(0, begin + size);
    size_t lastLine = before.rfind('\n');
    EXPECT_EQ(line, 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n')));
    EXPECT_EQ(column, lastLine == before.npos ? before.size() + 1 : before.size() - lastLine);
    if (::testing::Test::HasFailure()) return -1;
    const char* from = window.end() - std::min(keep, size);
    begin += static_cast<size_t>(from - window.begin());
    if (!window.refill(from)) break;
  }
  EXPECT_TRUE(window.finished());
  return window.readError();
}

TEST(JsonWindow, EveryByteAcrossRefills) {
  // Tails kept across a refill: none, a token's worth, more than the room
  // in front of a read-ahead buffer, and all (the window grows). Writes
  // with pauses hand over partial buffers; windows from a byte up.
  std::string text = pattern(300000);
  struct Case {
    size_t readSize, keep, writeChunk;
    bool pause;
  } cases[] = {
      {1, 0, 5, true},          {3, 12, 7, true},           {64, 1, 1 << 16, false},
      {4096, 5000, 999, false}, {1 << 18, 12, 1 << 16, false}, {1 << 18, 70000, 4093, true},
      {100, ~size_t{0}, 1 << 12, false},
  };
  for (bool piped : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((piped ? "pipe, window " : "file, window ") + std::to_string(c.readSize) + ", keep " +
                   std::to_string(c.keep) + ", writes of " + std::to_string(c.writeChunk));
      std::string input = c.readSize < 64 || c.keep == ~size_t{0} ? text.substr(0, 20000) : text;
      if (piped) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::thread writer([&] {
          writeAll(fds[1], input, c.writeChunk, c.pause);
          close(fds[1]);
        });
        {
          JsonWindow window(fds[0], c.readSize);
          EXPECT_EQ(checkRefills(window, input, c.keep), 0);
        }
        writer.join();
        close(fds[0]);
      } else {
        FILE* file = std::tmpfile();
        std::fwrite(input.data(), 1, input.size(), file);
        std::fflush(file);
        lseek(fileno(file), 0, SEEK_SET);
        JsonWindow window(fileno(file), c.readSize);
        EXPECT_EQ(checkRefills(window, input, c.keep), 0);
        std::fclose(file);
      }
    }
  }
}

TEST(JsonWindow, FaultAfterTheBytesBeforeIt) {
  // A UNIX socket whose peer closes with data of ours unread: every byte
  // it sent is shown first, then ECONNRESET, in the last buffer or alone.
  std::string text = pattern(200000);
  for (size_t readSize : {size_t{1000}, size_t{1} << 18}) {
    SCOPED_TRACE("window " + std::to_string(readSize));
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::thread peer([&] {
      writeAll(fds[1], text, 1 << 12, false);
      ASSERT_EQ(write(fds[0], "unread", 6), 6);
      close(fds[1]);
    });
    {
      JsonWindow window(fds[0], readSize);
      EXPECT_EQ(checkRefills(window, text, 3), ECONNRESET);
    }
    peer.join();
    close(fds[0]);
  }
}

TEST(JsonWindow, DrainWhileABufferIsShown) {
  // The writer must never be left blocked; the shown bytes stay readable.
  std::string text = pattern(3 << 20);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    writeAll(fds[1], text, 1 << 16, false);
    close(fds[1]);
  });
  JsonWindow window(fds[0], 1 << 18);
  ASSERT_TRUE(window.refill(window.begin()));
  std::string shown(window.begin(), window.end());
  window.drain();
  writer.join();
  EXPECT_TRUE(window.finished());
  EXPECT_EQ(std::string(window.begin(), window.end()), shown);
  EXPECT_EQ(shown, text.substr(0, shown.size()));
  close(fds[0]);
}

}  // namespace
