// Faults memory in on a thread of its own, before the caller first writes
// it: the kernel's zeroing of fresh pages (slow where the pages must first be
// backed by the host) then runs beside the caller instead of in its way.
#pragma once

#include <cstddef>
#include <memory>

struct PageWarmer;
struct PageWarmerCloser {
  void operator()(PageWarmer* warmer) const;
};
using PageWarmerPtr = std::unique_ptr<PageWarmer, PageWarmerCloser>;

// A warming thread, or none where no thread can be started or the system
// cannot fault pages in on request.
PageWarmerPtr startPageWarmer();

// Asks for [at, at + size) to be faulted in, and returns at once; the range
// may be written meanwhile, its bytes are left as they are. One range is
// waiting at a time: a new one replaces the one not yet begun.
void warmPages(PageWarmer& warmer, char* at, size_t size);
