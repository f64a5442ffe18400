/*
 * Hands 1024 pages of fresh anonymous memory to the warmer, writes to parts of them before and
 * after the request, and polls until mincore reports the whole range resident or ten seconds pass.
 * It then checks that the written bytes survived and that the last, unwritten byte is zero. The
 * warmer is released before the range is unmapped.
 */
#include "page_warmer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Bit 0 of each mincore byte tells whether that page is resident. A failed call counts as 0 pages,
// so the caller waits until its deadline.
size_t residentPages(char* at, size_t size, size_t page) {
  std::vector<unsigned char> resident(size / page);
  if (mincore(at, size, resident.data()) != 0) return 0;
  size_t n = 0;
  for (unsigned char r : resident) n += r & 1;
  return n;
}

TEST(PageWarmer, FaultsTheRangeInAndKeepsWhatWasWritten) {
  PageWarmerPtr warmer = startPageWarmer();
  if (!warmer) GTEST_SKIP() << "this system does not fault pages in on request";
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t size = 1024 * page;
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* at = static_cast<char*>(mapped);
  // Written before and while the thread works: none of it may be lost.
  std::memset(at, 'a', 3 * page + 5);
  warmPages(*warmer, at, size);
  std::memset(at + size / 2, 'b', page);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (residentPages(at, size, page) < size / page && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(residentPages(at, size, page), size / page);
  for (size_t i = 0; i < 3 * page + 5; ++i) ASSERT_EQ(at[i], 'a') << i;
  for (size_t i = size / 2; i < size / 2 + page; ++i) ASSERT_EQ(at[i], 'b') << i;
  EXPECT_EQ(at[size - 1], 0);
  warmer.reset();
  munmap(mapped, size);
}

}  // namespace
