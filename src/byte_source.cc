#include "byte_source.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "background_thread.h"

namespace {

// Bytes held ahead of the decoder, and the most one read(2) may take: small
// reads keep data flowing to the decoder while the next one is copied in.
// A full ring waits until this much of it is free again, so that the
// decoder, usually the slower side, wakes the thread once for several reads
// rather than once for every window it takes.
constexpr size_t kRingSize = 1 << 21;
constexpr size_t kMaxRead = 1 << 17;
constexpr size_t kResumeRoom = kRingSize / 2;
constexpr size_t kThreadStack = 1 << 18;

// The ring is a mapping of its own, not malloc's: a failed mapping then
// returns nothing rather than calling the new-handler, which would end the
// run, and reading falls back to the calling thread; and unmapping it at the
// end leaves malloc's thresholds as they were for the stages after reading.
struct UnmapRing {
  void operator()(char* ring) const { ::munmap(ring, kRingSize); }
};

}  // namespace

struct ByteSource {
  explicit ByteSource(int fd) : fd(fd) {}
  int fd;

  // With a reading thread. The ring holds the bytes [consumed, produced) of
  // the input at their offset modulo kRingSize; the thread writes only the
  // free part and the consumer reads only the filled part, so the copies run
  // outside the lock.
  bool threaded = false;
  pthread_t thread{};
  int wakeFd = -1;  // an eventfd that interrupts the thread's poll on close
  std::unique_ptr<char, UnmapRing> ring;
  std::mutex mutex;
  std::condition_variable filled;  // produced moved, or the end was reached
  std::condition_variable freed;   // consumed moved, or stop was asked
  size_t produced = 0;
  size_t consumed = 0;
  bool ended = false;  // the thread has stopped reading: end of input or fault
  int fault = 0;       // errno of the read fault that ended it (either way)
  bool stop = false;   // the consumer has gone
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

// Waits until fd can be read, or until wakeFd (when not -1) fires or the
// deadline passes: false then.
bool waitReadable(int fd, int wakeFd, Clock::time_point deadline = kNoDeadline) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  for (;;) {
    int timeout = -1;
    if (deadline != kNoDeadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      timeout = static_cast<int>(std::min<decltype(left)>(left, 1 << 30));
    }
    int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeout);
    if (ready > 0) return wakeFd < 0 || fds[1].revents == 0;
    if (ready < 0 && errno != EINTR && errno != EAGAIN) return true;  // let read report it
  }
}

// One read(2) of at least a byte, at the end, or a fault; EINTR is retried
// and EAGAIN waits for data. With wakeFd or a deadline, polls first so that
// a close can interrupt the wait, or the deadline end it, and returns -1
// with err 0 when one does.
ssize_t readWaiting(int fd, char* buf, size_t cap, int wakeFd, int& err, Clock::time_point deadline = kNoDeadline) {
  err = 0;
  if ((wakeFd >= 0 || deadline != kNoDeadline) && !waitReadable(fd, wakeFd, deadline)) return -1;
  for (;;) {
    ssize_t n = ::read(fd, buf, cap);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitReadable(fd, wakeFd, deadline)) return -1;
      continue;
    }
    err = errno;
    return -1;
  }
}

void* readAheadLoop(void* arg) {
  ByteSource& s = *static_cast<ByteSource*>(arg);
  for (;;) {
    size_t start, room;
    {
      std::unique_lock lock(s.mutex);
      if (s.produced - s.consumed == kRingSize) {
        s.freed.wait(lock, [&] { return s.stop || kRingSize - (s.produced - s.consumed) >= kResumeRoom; });
      }
      if (s.stop) return nullptr;
      start = s.produced % kRingSize;
      room = std::min({kRingSize - (s.produced - s.consumed), kRingSize - start, kMaxRead});
    }
    int err;
    ssize_t n = readWaiting(s.fd, s.ring.get() + start, room, s.wakeFd, err);
    {
      std::lock_guard lock(s.mutex);
      if (n > 0) {
        s.produced += static_cast<size_t>(n);
      } else {
        s.ended = true;
        s.fault = err;
      }
    }
    s.filled.notify_one();
    if (n <= 0) return nullptr;
  }
}

// Pipes, FIFOs, sockets and character devices are read ahead; their
// thread waits with poll(2) for data. Everything else is read directly: a
// file, where the kernel's copy from the page cache is all a thread could
// take off the decoder and the ring would add one of its own; and every
// descriptor that poll(2) may never report readable while read(2) fails at
// once (a write-only end, a listening socket, an epoll or other descriptor of
// no file type), whose first read then reports the fault.
bool isReadableStream(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) return false;
  if (S_ISSOCK(st.st_mode)) {
    int listening = 0;
    socklen_t size = sizeof listening;
    return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0;
  }
  return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode);
}

bool startThread(ByteSource& s) {
  void* ring = ::mmap(nullptr, kRingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (ring == MAP_FAILED) return false;
  s.ring.reset(static_cast<char*>(ring));
  s.wakeFd = ::eventfd(0, EFD_CLOEXEC);
  if (s.wakeFd < 0) return false;
  // No signal interrupts the thread's reads.
  return startBackgroundThread(s.thread, readAheadLoop, &s, kThreadStack);
}

}  // namespace

void ByteSourceCloser::operator()(ByteSource* source) const {
  if (source->threaded) {
    {
      std::lock_guard lock(source->mutex);
      source->stop = true;
    }
    source->freed.notify_one();
    uint64_t one = 1;
    while (::write(source->wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    pthread_join(source->thread, nullptr);
  }
  if (source->wakeFd >= 0) ::close(source->wakeFd);
  delete source;
}

ByteSourcePtr openByteSource(int fd, ReadAhead readAhead) {
  ByteSourcePtr source(new ByteSource(fd));
  if (readAhead == ReadAhead::Auto && isReadableStream(fd)) {
    source->threaded = startThread(*source);
    if (!source->threaded) source->ring.reset();  // read on this thread instead
  }
  return source;
}

namespace {

// readSome, which returns 0 with err 0 also once the deadline has passed.
size_t readBefore(ByteSource& source, char* buf, size_t cap, int& err, Clock::time_point deadline) {
  err = 0;
  if (!source.threaded) {
    // A fault stays reported: a socket, for one, clears it once read.
    if (source.fault == 0) {
      ssize_t n = readWaiting(source.fd, buf, cap, -1, source.fault, deadline);
      if (n > 0) return static_cast<size_t>(n);
    }
    err = source.fault;
    return 0;
  }
  size_t from, until;
  {
    std::unique_lock lock(source.mutex);
    auto ready = [&] { return source.produced != source.consumed || source.ended; };
    if (deadline == kNoDeadline) {
      source.filled.wait(lock, ready);
    } else if (!source.filled.wait_until(lock, deadline, ready)) {
      return 0;
    }
    if (source.produced == source.consumed) {
      err = source.fault;
      return 0;
    }
    from = source.consumed;
    until = std::min(source.produced, from + cap);
  }
  // The filled part may wrap around the ring's end: at most two copies.
  size_t copied = 0;
  while (from + copied < until) {
    size_t at = (from + copied) % kRingSize;
    size_t n = std::min(until - from - copied, kRingSize - at);
    std::memcpy(buf + copied, source.ring.get() + at, n);
    copied += n;
  }
  bool resume;
  {
    std::lock_guard lock(source.mutex);
    source.consumed += copied;
    resume = kRingSize - (source.produced - source.consumed) >= kResumeRoom;
  }
  if (resume) source.freed.notify_one();
  return copied;
}

}  // namespace

size_t readSome(ByteSource& source, char* buf, size_t cap, int& err) {
  return readBefore(source, buf, cap, err, kNoDeadline);
}

bool readsAhead(const ByteSource& source) { return source.threaded; }

void drainSource(ByteSource& source, char* buf, size_t cap) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kDrainMilliseconds);
  size_t left = kDrainBytes;
  int err;
  while (left > 0) {
    size_t n = readBefore(source, buf, std::min(cap, left), err, deadline);
    if (n == 0) return;
    left -= n;
  }
}

void discardInput(int fd) {
  static char sink[4096];
  ByteSource direct(fd);  // read on this thread
  drainSource(direct, sink, sizeof sink);
}
