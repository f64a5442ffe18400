#include "background_thread.h"

#include <signal.h>

bool startBackgroundThread(pthread_t& thread, void* (*run)(void*), void* arg, size_t stackSize) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stackSize);
  // A new thread inherits its creator's mask: block everything around the
  // start, then give the caller back its own.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  int created = pthread_create(&thread, &attr, run, arg);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  pthread_attr_destroy(&attr);
  return created == 0;
}
