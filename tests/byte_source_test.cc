// The byte source over pipes and sockets, with the reading thread and
// without: every byte in order, waits instead of EAGAIN and EINTR, faults
// only after the data before them, and a close that never hangs.
#include "byte_source.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    if (read >= 0) close(read);
    closeWrite();
  }
  void closeWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
};

void writeAllOf(int fd, std::string_view text, size_t chunk, std::chrono::microseconds pause = 0us) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), std::min(chunk, text.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "write: " << std::strerror(errno);
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
    if (pause > 0us) std::this_thread::sleep_for(pause);
  }
}

// Everything the source hands out, read cap bytes at a time, and the fault.
struct Drained {
  std::string bytes;
  int err = 0;
};

Drained drain(ByteSource& source, size_t cap) {
  Drained result;
  std::string buf(cap, '\0');
  for (;;) {
    size_t n = readSome(source, buf.data(), cap, result.err);
    if (n == 0) break;
    EXPECT_LE(n, cap);
    result.bytes.append(buf.data(), n);
  }
  // The end stays the end.
  int again = -1;
  EXPECT_EQ(readSome(source, buf.data(), cap, again), 0u);
  EXPECT_EQ(again, result.err);
  return result;
}

// Bytes that show any loss, repetition or reordering: no run of 8 repeats.
std::string pattern(size_t size) {
  std::string text(size, '\0');
  uint64_t x = 0x9E3779B97F4A7C15u;
  for (char& c : text) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return text;
}

const ReadAhead kModes[] = {ReadAhead::Auto, ReadAhead::Off};

std::string modeName(ReadAhead mode) { return mode == ReadAhead::Auto ? "read ahead" : "direct"; }

TEST(ByteSource, ThreadForStreamsOnly) {
  Pipe pipe;
  EXPECT_TRUE(readsAhead(*openByteSource(pipe.read)));
  EXPECT_FALSE(readsAhead(*openByteSource(pipe.read, ReadAhead::Off)));
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(readsAhead(*openByteSource(fileno(file))));
  fclose(file);
  EXPECT_FALSE(readsAhead(*openByteSource(-1)));
}

TEST(ByteSource, EveryByteInOrder) {
  // More than the ring holds, in writes of every size, read back in pieces
  // of every size, so that reads wrap around the ring's end.
  std::string text = pattern(5 << 20);
  struct Case {
    size_t writeChunk, readCap;
  };
  const Case cases[] = {{1 << 16, 1 << 18}, {1, 1 << 18}, {4093, 7}, {1 << 20, 1}, {777, (1 << 20) + 3}};
  for (ReadAhead mode : kModes) {
    for (const Case& c : cases) {
      std::string input = c.readCap == 1 || c.writeChunk == 1 ? text.substr(0, 1 << 18) : text;
      SCOPED_TRACE(modeName(mode) + ", writes of " + std::to_string(c.writeChunk) + ", reads of " +
                   std::to_string(c.readCap));
      Pipe pipe;
      auto source = openByteSource(pipe.read, mode);
      std::thread writer([&] {
        writeAllOf(pipe.write, input, c.writeChunk);
        pipe.closeWrite();
      });
      Drained got = drain(*source, c.readCap);
      writer.join();
      EXPECT_EQ(got.err, 0);
      EXPECT_TRUE(got.bytes == input) << "got " << got.bytes.size() << " of " << input.size() << " bytes";
    }
  }
}

TEST(ByteSource, NonBlockingDescriptorWaits) {
  // Nothing in the pipe at first, then bytes now and then: EAGAIN each time.
  std::string text = pattern(3000);
  for (ReadAhead mode : kModes) {
    SCOPED_TRACE(modeName(mode));
    Pipe pipe;
    ASSERT_EQ(fcntl(pipe.read, F_SETFL, O_NONBLOCK), 0);
    auto source = openByteSource(pipe.read, mode);
    std::thread writer([&] {
      std::this_thread::sleep_for(20ms);
      writeAllOf(pipe.write, text, 500, 2ms);
      pipe.closeWrite();
    });
    Drained got = drain(*source, 1 << 18);
    writer.join();
    EXPECT_EQ(got.err, 0) << std::strerror(got.err);
    EXPECT_EQ(got.bytes, text);
  }
}

TEST(ByteSource, FaultAfterDataComesLast) {
  // A UNIX socket whose peer closes with data of ours unread: its bytes
  // first, then ECONNRESET.
  for (ReadAhead mode : kModes) {
    SCOPED_TRACE(modeName(mode));
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string text = pattern(100000);
    auto source = openByteSource(fds[0], mode);
    std::thread peer([&] {
      writeAllOf(fds[1], text, 1 << 12);
      ASSERT_EQ(write(fds[0], "unread", 6), 6);
      close(fds[1]);
    });
    peer.join();
    Drained got = drain(*source, 1000);
    EXPECT_EQ(got.err, ECONNRESET) << std::strerror(got.err);
    EXPECT_EQ(got.bytes, text);
    source.reset();
    close(fds[0]);
  }
}

TEST(ByteSource, FaultWithoutData) {
  for (ReadAhead mode : kModes) {
    SCOPED_TRACE(modeName(mode));
    Pipe pipe;
    auto source = openByteSource(pipe.write, mode);  // the write end cannot be read
    Drained got = drain(*source, 100);
    EXPECT_EQ(got.err, EBADF);
    EXPECT_EQ(got.bytes, "");
  }
}

std::atomic<int> gInterrupts{0};
void countInterrupt(int) { gInterrupts.fetch_add(1, std::memory_order_relaxed); }

TEST(ByteSource, InterruptedWaitIsRetried) {
  // A handler without SA_RESTART makes the waiting read(2) or poll(2) of the
  // calling thread fail with EINTR; the reading thread blocks signals, so
  // with it the wait is in the consumer, which must not notice either.
  struct sigaction action {};
  action.sa_handler = countInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  for (bool nonBlocking : {false, true}) {
    for (ReadAhead mode : kModes) {
      SCOPED_TRACE(modeName(mode) + (nonBlocking ? ", non-blocking" : ", blocking"));
      Pipe pipe;
      if (nonBlocking) {
        ASSERT_EQ(fcntl(pipe.read, F_SETFL, O_NONBLOCK), 0);
      }
      auto source = openByteSource(pipe.read, mode);
      gInterrupts = 0;
      pthread_t reader = pthread_self();
      std::atomic<bool> done{false};
      std::thread signaller([&] {
        for (int i = 0; i < 20; ++i) {
          std::this_thread::sleep_for(2ms);
          pthread_kill(reader, SIGUSR1);
        }
        writeAllOf(pipe.write, "end", 1, 1ms);
        pipe.closeWrite();
        while (!done) {
          pthread_kill(reader, SIGUSR1);
          std::this_thread::sleep_for(1ms);
        }
      });
      Drained got = drain(*source, 64);
      done = true;
      signaller.join();
      EXPECT_EQ(got.err, 0) << std::strerror(got.err);
      EXPECT_EQ(got.bytes, "end");
      EXPECT_GT(gInterrupts.load(), 0);
    }
  }
  sigaction(SIGUSR1, &old, nullptr);
}

TEST(ByteSource, CloseBeforeTheEndDoesNotHang) {
  // The writer is still there and silent: the reading thread must let go.
  signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  auto source = openByteSource(pipe.read);
  ASSERT_TRUE(readsAhead(*source));
  ASSERT_EQ(write(pipe.write, "abc", 3), 3);
  char buf[8];
  int err;
  EXPECT_EQ(readSome(*source, buf, sizeof buf, err), 3u);
  source.reset();

  // And with the ring full and the writer blocked on it.
  Pipe full;
  auto fullSource = openByteSource(full.read);
  std::thread writer([&] {
    std::string text = pattern(3 << 20);
    ssize_t n;
    for (size_t at = 0; at < text.size(); at += static_cast<size_t>(n)) {
      n = write(full.write, text.data() + at, text.size() - at);
      if (n <= 0) break;  // EPIPE once the read end is closed
    }
  });
  EXPECT_EQ(readSome(*fullSource, buf, 1, err), 1u);
  std::this_thread::sleep_for(20ms);
  fullSource.reset();
  close(full.read);
  full.read = -1;
  writer.join();
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZER_RESERVES_ADDRESS_SPACE
#endif
#endif

TEST(ByteSource, WithoutRoomForAThreadReadsDirectly) {
#if defined(GRANTSMITH_EMULATED)
  GTEST_SKIP() << "user-mode emulation does not apply an address-space limit (it would bound the emulator)";
#elif defined(SANITIZER_RESERVES_ADDRESS_SPACE)
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit leaves";
#else
  // In a child whose address space is full: no new mapping can be made, and
  // the heap, whatever earlier tests left in it, is used up but for a little
  // kept for the source itself.
  Pipe pipe;
  ASSERT_EQ(write(pipe.write, "abc", 3), 3);
  pipe.closeWrite();
  pid_t pid = fork();
  if (pid == 0) {
    long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (!statm || fscanf(statm, "%ld", &pages) != 1) _exit(10);
    fclose(statm);
    rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    rlimit as{limit, limit};
    if (setrlimit(RLIMIT_AS, &as) != 0) _exit(11);
    void* kept = malloc(4096);
    void* volatile allocated;  // volatile: the loop must not be optimised away
    do {
      allocated = malloc(1 << 16);
    } while (allocated != nullptr);
    free(kept);
    // As in the binary, a failed allocation of new ends the process: the
    // ring must fail as a value, for the direct reads to take over.
    std::set_new_handler([] { _exit(15); });
    auto source = openByteSource(pipe.read);
    if (readsAhead(*source)) _exit(12);
    char buf[8];
    int err;
    size_t n = readSome(*source, buf, sizeof buf, err);
    if (n != 3 || err != 0 || std::memcmp(buf, "abc", 3) != 0) _exit(13);
    if (readSome(*source, buf, sizeof buf, err) != 0 || err != 0) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10-11: set-up, 12: a thread was started, 13-14: wrong bytes, 15: the new-handler ran";
#endif
}

}  // namespace
