#include "background_thread.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>

namespace {

void* readMask(void* arg) {
  pthread_sigmask(SIG_BLOCK, nullptr, static_cast<sigset_t*>(arg));
  return nullptr;
}

// The thread blocks every signal that can be blocked; the caller keeps the
// mask it had, here one that blocks SIGUSR2 alone.
TEST(BackgroundThread, BlocksEverySignalAndLeavesTheCallersMask) {
  sigset_t only, saved;
  sigemptyset(&only);
  sigaddset(&only, SIGUSR2);
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &only, &saved), 0);
  sigset_t inThread;
  sigemptyset(&inThread);
  pthread_t thread;
  ASSERT_TRUE(startBackgroundThread(thread, readMask, &inThread, 1 << 16));
  pthread_join(thread, nullptr);
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, &saved, &after);
  for (int sig = 1; sig < 32; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    EXPECT_TRUE(sigismember(&inThread, sig)) << strsignal(sig);
    EXPECT_EQ(sigismember(&after, sig), sig == SIGUSR2) << strsignal(sig);
  }
}

}  // namespace
