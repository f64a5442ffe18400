#include "byte_source.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Buffers of a reading thread: the caller holds one or two, the thread fills
// the others, so up to three are read ahead of the decoder.
constexpr size_t kBuffers = 4;
constexpr size_t kThreadStack = 1 << 18;

}  // namespace

struct ByteSource {
  explicit ByteSource(int fd) : fd(fd) {}
  int fd;

  // With a reading thread. Each buffer passes from the free list to the
  // thread, which fills it outside the lock, to the filled queue, to the
  // consumer, and back to the free list.
  bool threaded = false;
  pthread_t thread{};
  int wakeFd = -1;  // an eventfd that interrupts the thread's poll on close
  size_t bufferSize = 0;
  // kBuffers, each with kBufferFront bytes before its bufferSize and
  // kBufferBack after, page-aligned. A mapping of their own, not from malloc
  // or new: a failed mapping returns nothing rather than calling the
  // new-handler (which would end the run), so reading falls back to the
  // calling thread; and unmapped, they leave malloc's heap and thresholds
  // as they were.
  char* buffers = nullptr;
  size_t mapped = 0;
  std::mutex mutex;
  std::condition_variable filled;  // a buffer was queued, or the end was reached
  std::condition_variable freed;   // a buffer was given back, or stop was asked
  FilledBuffer queue[kBuffers];    // filled, in input order from queueHead
  size_t queueHead = 0;
  size_t queued = 0;
  char* freeList[kBuffers] = {};
  size_t freeCount = 0;
  bool ended = false;  // the thread has stopped reading: end of input or fault
  int fault = 0;       // errno of the read fault that ended it (either way)
  bool stop = false;   // the consumer has gone

  // readSome's part of the buffer it took last.
  FilledBuffer pending;
  size_t pendingFrom = 0;
};

namespace {

enum class Readiness { Ready, Empty, Woken };

// Waits up to timeout milliseconds (-1: no limit) until fd can be read, or
// until wakeFd (when not -1) fires. A failed poll counts as ready, for the
// read to report the fault.
Readiness pollInput(int fd, int wakeFd, int timeout) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  for (;;) {
    int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeout);
    if (ready > 0) return wakeFd >= 0 && fds[1].revents != 0 ? Readiness::Woken : Readiness::Ready;
    if (ready == 0 && timeout >= 0) return Readiness::Empty;
    if (ready < 0 && errno != EINTR && errno != EAGAIN) return Readiness::Ready;
  }
}

// Waits until fd can be read, or until wakeFd (when not -1) fires: false then.
bool waitReadable(int fd, int wakeFd) { return pollInput(fd, wakeFd, -1) != Readiness::Woken; }

// One read(2) of at least a byte, at the end, or a fault; EINTR is retried
// and EAGAIN waits for data. With wakeFd, polls first so that a close can
// interrupt the wait, and returns -1 with err 0 when it does.
ssize_t readWaiting(int fd, char* buf, size_t cap, int wakeFd, int& err) {
  err = 0;
  if (wakeFd >= 0 && !waitReadable(fd, wakeFd)) return -1;
  for (;;) {
    ssize_t n = ::read(fd, buf, cap);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitReadable(fd, wakeFd)) return -1;
      continue;
    }
    err = errno;
    return -1;
  }
}

void queueBuffer(ByteSource& s, char* data, size_t size) {
  {
    std::lock_guard lock(s.mutex);
    s.queue[(s.queueHead + s.queued) % kBuffers] = {data, size};
    ++s.queued;
  }
  s.filled.notify_one();
}

// Fills one buffer after another: a buffer goes to the consumer when it is
// full, or, with bytes in it, as soon as no more input is ready, so the
// consumer never waits for bytes that are already read.
void* readAheadLoop(void* arg) {
  ByteSource& s = *static_cast<ByteSource*>(arg);
  char* data = nullptr;
  size_t size = 0;
  for (;;) {
    if (!data) {
      std::unique_lock lock(s.mutex);
      s.freed.wait(lock, [&] { return s.stop || s.freeCount > 0; });
      if (s.stop) return nullptr;
      data = s.freeList[--s.freeCount];
      size = 0;
    }
    Readiness readiness = pollInput(s.fd, s.wakeFd, size > 0 ? 0 : -1);
    if (readiness == Readiness::Woken) return nullptr;
    if (readiness == Readiness::Empty) {
      queueBuffer(s, data, size);
      data = nullptr;
      continue;
    }
    ssize_t n = ::read(s.fd, data + size, s.bufferSize - size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n > 0) {
      size += static_cast<size_t>(n);
      if (size == s.bufferSize) {
        queueBuffer(s, data, size);
        data = nullptr;
      }
      continue;
    }
    int err = n < 0 ? errno : 0;
    {
      std::lock_guard lock(s.mutex);
      if (size > 0) {
        s.queue[(s.queueHead + s.queued) % kBuffers] = {data, size};
        ++s.queued;
      }
      s.ended = true;
      s.fault = err;
    }
    s.filled.notify_one();
    return nullptr;
  }
}

// Pipes, FIFOs, sockets and character devices are read ahead; their
// thread waits with poll(2) for data. Everything else is read directly: a
// file, where the kernel's copy from the page cache is all a thread could
// take off the decoder and handing it over would cost more; and every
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

void unmapBuffers(ByteSource& s) {
  if (s.buffers) ::munmap(s.buffers, s.mapped);
  s.buffers = nullptr;
}

bool startThread(ByteSource& s, size_t bufferSize) {
  s.bufferSize = std::clamp<size_t>(bufferSize, 1, kMaxBufferSize);
  // Each buffer's bytes start on a page of their own.
  size_t stride = (kBufferFront + s.bufferSize + kBufferBack + 4095) / 4096 * 4096;
  void* mapping = ::mmap(nullptr, kBuffers * stride, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return false;
  s.buffers = static_cast<char*>(mapping);
  s.mapped = kBuffers * stride;
  for (size_t i = 0; i < kBuffers; ++i) s.freeList[i] = s.buffers + i * stride + kBufferFront;
  s.freeCount = kBuffers;
  s.wakeFd = ::eventfd(0, EFD_CLOEXEC);
  if (s.wakeFd < 0) return false;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kThreadStack);
  // The thread blocks every signal: none interrupts its reads, and a
  // process-wide one is taken by the caller's thread as before.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  int created = pthread_create(&s.thread, &attr, readAheadLoop, &s);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  pthread_attr_destroy(&attr);
  return created == 0;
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
  unmapBuffers(*source);
  delete source;
}

ByteSourcePtr openByteSource(int fd, ReadAhead readAhead, size_t bufferSize) {
  ByteSourcePtr source(new ByteSource(fd));
  if (readAhead == ReadAhead::Auto && isReadableStream(fd)) {
    source->threaded = startThread(*source, bufferSize);
    if (!source->threaded) unmapBuffers(*source);  // read on this thread instead
  }
  return source;
}

FilledBuffer takeBuffer(ByteSource& source, int& err) {
  err = 0;
  std::unique_lock lock(source.mutex);
  source.filled.wait(lock, [&] { return source.queued > 0 || source.ended; });
  if (source.queued == 0) {
    err = source.fault;
    return {};
  }
  FilledBuffer buffer = source.queue[source.queueHead];
  source.queueHead = (source.queueHead + 1) % kBuffers;
  --source.queued;
  return buffer;
}

void releaseBuffer(ByteSource& source, char* data) {
  {
    std::lock_guard lock(source.mutex);
    source.freeList[source.freeCount++] = data;
  }
  source.freed.notify_one();
}

size_t readSome(ByteSource& source, char* buf, size_t cap, int& err) {
  err = 0;
  if (!source.threaded) {
    // A fault stays reported: a socket, for one, clears it once read.
    if (source.fault == 0) {
      ssize_t n = readWaiting(source.fd, buf, cap, -1, source.fault);
      if (n > 0) return static_cast<size_t>(n);
    }
    err = source.fault;
    return 0;
  }
  FilledBuffer& pending = source.pending;
  if (source.pendingFrom == pending.size) {
    if (pending.data) releaseBuffer(source, pending.data);
    pending = takeBuffer(source, err);
    source.pendingFrom = 0;
    if (pending.size == 0) return 0;
  }
  size_t n = std::min(cap, pending.size - source.pendingFrom);
  std::memcpy(buf, pending.data + source.pendingFrom, n);
  source.pendingFrom += n;
  return n;
}

bool readsAhead(const ByteSource& source) { return source.threaded; }

void discardInput(int fd) {
  static char sink[4096];
  int err;
  while (readWaiting(fd, sink, sizeof sink, -1, err) > 0) {
  }
}
