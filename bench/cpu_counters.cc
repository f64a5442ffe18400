/*
 * Each count is a separate kernel event with its own descriptor; a caller opens the pair,
 * subtracts two readings and closes it.
 */
#include "cpu_counters.h"

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace {

int openCounter(uint64_t config) {
  perf_event_attr attr;
  std::memset(&attr, 0, sizeof attr);
  attr.size = sizeof attr;
  attr.type = PERF_TYPE_HARDWARE;
  attr.config = config;
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  // Pid 0 and cpu -1 follow the calling thread onto any processor; a failed call gives -1.
  return static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

uint64_t readCounter(int fd) {
  uint64_t count = 0;
  if (fd < 0 || read(fd, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return 0;
  return count;
}

}  // namespace

CpuCounters openCpuCounters() {
  return {openCounter(PERF_COUNT_HW_CPU_CYCLES), openCounter(PERF_COUNT_HW_INSTRUCTIONS)};
}

void closeCpuCounters(CpuCounters& counters) {
  if (counters.cyclesFd >= 0) close(counters.cyclesFd);
  if (counters.instructionsFd >= 0) close(counters.instructionsFd);
  // Back to -1, so a second close cannot hit a reused descriptor.
  counters = {};
}

CpuCounts readCpuCounts(const CpuCounters& counters) {
  return {readCounter(counters.cyclesFd), readCounter(counters.instructionsFd)};
}
