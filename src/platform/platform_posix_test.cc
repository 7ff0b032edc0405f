// What the POSIX platform layer must get right beyond what the end-to-end cases
// see: threads of the program's own never take the signals of the run.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <csignal>
#include <cstdlib>

#include "platform/platform.h"

namespace kestrine::platform {
namespace {

TEST(StartThread, TheThreadBlocksTheRunsSignalsAndTheCallerKeepsItsMask) {
  sigset_t caller_before;
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &caller_before), 0);
  sigset_t seen;
  sigemptyset(&seen);
  std::thread thread = start_thread([&seen] { ::pthread_sigmask(SIG_SETMASK, nullptr, &seen); });
  thread.join();
  for (const int signal_number :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGCONT, SIGALRM}) {
    EXPECT_EQ(sigismember(&seen, signal_number), 1) << signal_number;
  }
  sigset_t caller_after;
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &caller_after), 0);
  for (const int signal_number :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGCONT, SIGALRM}) {
    EXPECT_EQ(sigismember(&caller_after, signal_number), sigismember(&caller_before, signal_number))
        << signal_number;
  }
}

#if defined(__linux__)
// The thread is moved off its creator's processor to start, but must not stay
// kept from it: its work may run on every processor the process may use.
TEST(StartThread, TheWorkMayRunOnEveryProcessorOfTheProcess) {
  cpu_set_t caller;
  ASSERT_EQ(::sched_getaffinity(0, sizeof caller, &caller), 0);
  for (int i = 0; i < 20; ++i) {
    cpu_set_t seen;
    CPU_ZERO(&seen);
    std::thread thread = start_thread([&seen] { ::sched_getaffinity(0, sizeof seen, &seen); });
    thread.join();
    ASSERT_TRUE(CPU_EQUAL(&seen, &caller)) << CPU_COUNT(&seen) << " of " << CPU_COUNT(&caller);
  }
}
#endif

#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
// A value the allocator refuses is ignored without a word: the block must
// come from the heap, and stay with it once freed.
TEST(KeepFreedMemory, ALargeBlockComesFromTheHeapAndStaysWithItWhenFreed) {
  keep_freed_memory();
  const std::size_t mapped_before = ::mallinfo2().hblks;
  void* const block = std::malloc(std::size_t{4} << 20);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(::mallinfo2().hblks, mapped_before);
  const std::size_t heap = ::mallinfo2().arena;
  std::free(block);
  EXPECT_EQ(::mallinfo2().arena, heap);
}
#endif

}  // namespace
}  // namespace kestrine::platform

#endif  // _WIN32
