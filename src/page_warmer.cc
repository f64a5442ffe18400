#include "page_warmer.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <new>

#include "background_thread.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr size_t kThreadStack = 1 << 16;

}  // namespace

struct PageWarmer {
  pthread_t thread{};
  std::mutex mutex;
  std::condition_variable asked;  // a range is waiting, or stop was asked
  char* at = nullptr;             // the waiting range; none while size is 0
  size_t size = 0;
  bool stop = false;
};

namespace {

void* warmLoop(void* arg) {
  PageWarmer& w = *static_cast<PageWarmer*>(arg);
  for (;;) {
    char* at;
    size_t size;
    {
      std::unique_lock lock(w.mutex);
      w.asked.wait(lock, [&] { return w.stop || w.size != 0; });
      if (w.stop) return nullptr;
      at = w.at;
      size = w.size;
      w.size = 0;
    }
    // Faults in the pages still missing, writing nothing: a page the caller
    // got to first is left alone. A failure only leaves the faults to it.
    madvise(at, size, MADV_POPULATE_WRITE);
  }
}

// Whether this system faults pages in on request (since Linux 5.14): the
// page must be resident afterwards, as an emulator may take the advice and
// do nothing.
bool canPopulate() {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  unsigned char resident = 0;
  bool populated = madvise(probe, page, MADV_POPULATE_WRITE) == 0 && mincore(probe, page, &resident) == 0 &&
                   (resident & 1) != 0;
  munmap(probe, page);
  return populated;
}

}  // namespace

void PageWarmerCloser::operator()(PageWarmer* warmer) const {
  {
    std::lock_guard lock(warmer->mutex);
    warmer->stop = true;
  }
  warmer->asked.notify_one();
  pthread_join(warmer->thread, nullptr);
  delete warmer;
}

PageWarmerPtr startPageWarmer() {
  if (!canPopulate()) return nullptr;
  auto* warmer = new (std::nothrow) PageWarmer;
  if (!warmer) return nullptr;
  if (!startBackgroundThread(warmer->thread, warmLoop, warmer, kThreadStack)) {
    delete warmer;
    return nullptr;
  }
  return PageWarmerPtr(warmer);
}

void warmPages(PageWarmer& warmer, char* at, size_t size) {
  if (size == 0) return;
  {
    std::lock_guard lock(warmer.mutex);
    warmer.at = at;
    warmer.size = size;
  }
  warmer.asked.notify_one();
}
