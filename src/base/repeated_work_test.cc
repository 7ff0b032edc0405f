#include "base/repeated_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kestrine {
namespace {

// Asks that come while a run goes on are answered by one more run, and what
// the runs did is seen once wait() returns.
TEST(RepeatedWork, AsksDuringARunGetOneMoreRun) {
  int runs = 0;
  std::atomic<bool> started{false};
  std::atomic<bool> hold{true};
  std::thread::id ran_on;
  RepeatedWork work([&] {
    started = true;
    while (hold) std::this_thread::yield();
    ran_on = std::this_thread::get_id();
    ++runs;
  });
  work.ask();
  while (!started) std::this_thread::yield();
  work.ask();
  work.ask();
  hold = false;
  work.wait();
  EXPECT_EQ(runs, 2);
  EXPECT_NE(ran_on, std::this_thread::get_id());
  work.ask();
  work.wait();
  EXPECT_EQ(runs, 3);
}

TEST(RepeatedWork, DestroyedAfterTheRunItWasAskedFor) {
  std::atomic<bool> hold{true};
  bool done = false;
  {
    RepeatedWork work([&] {
      while (hold) std::this_thread::yield();
      done = true;
    });
    work.ask();
    hold = false;  // the run waits for this, so it cannot have ended before
  }
  EXPECT_TRUE(done);
  RepeatedWork never_asked([] {});
}

}  // namespace
}  // namespace kestrine
