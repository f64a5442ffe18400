// A thread of the program's own beside the caller's, with every signal
// blocked: none interrupts its system calls, and one sent to the process is
// taken by the caller's threads as if this one were not there.
#pragma once

#include <pthread.h>

#include <cstddef>

// Starts run(arg) on such a thread, with a stack of stackSize bytes, into
// thread; false where no thread can be started. The caller's own signal
// mask is left as it was.
bool startBackgroundThread(pthread_t& thread, void* (*run)(void*), void* arg, size_t stackSize);
