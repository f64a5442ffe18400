// The processor's own counts of the cycles and instructions this thread
// spends in user space, where the kernel lets a process read them
// (perf_event_open). Cycles leave out the time the machine gives to other
// work, but not the slowdown other work causes in the caches and cores it
// shares; the count of instructions is the same from run to run.
#pragma once

#include <cstdint>

struct CpuCounts {
  uint64_t cycles = 0;
  uint64_t instructions = 0;
};

struct CpuCounters {
  int cyclesFd = -1;
  int instructionsFd = -1;
};

// Opens both counters for the calling thread, counting from now; either
// may stay closed (-1), where the kernel or the machine does not count it.
CpuCounters openCpuCounters();
void closeCpuCounters(CpuCounters& counters);
// The counts so far; 0 for a counter that is closed.
CpuCounts readCpuCounts(const CpuCounters& counters);
