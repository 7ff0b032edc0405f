#include "base/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "base/fault.h"

namespace kestrine {
namespace {

TEST(Worker, WaitGivesTheWorkDoneAndThrowsAgainWhatItThrew) {
  int result = 0;
  Worker adder([&result] { result = 2 + 3; });
  adder.wait();
  EXPECT_EQ(result, 5);

  Worker failing([] { throw Fault(kBadData, "text of the fault"); });
  try {
    failing.wait();
    FAIL() << "no fault";
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.status(), kBadData);
    EXPECT_EQ(fault.text(), "text of the fault");
  }
  failing.wait();  // thrown once
}

TEST(Worker, RunsBesideTheCallerAndIsJoinedWhenDestroyed) {
  std::atomic<bool> go{false};
  std::atomic<bool> done{false};
  {
    Worker worker([&] {
      while (!go) std::this_thread::yield();
      done = true;
    });
    go = true;  // the work waits for this, so it cannot run on this thread first
  }
  EXPECT_TRUE(done);
}

// Workers at once each get a thread, however many there are: each of these
// works waits until all have started. Workers one after another find a thread
// left waiting by one before them rather than each starting its own.
TEST(Worker, WorkersAtOnceRunTogetherAndLaterOnesTakeThreadsKeptWaiting) {
  constexpr int kAtOnce = 6;
  std::atomic<int> started{0};
  {
    std::vector<std::unique_ptr<Worker>> workers;
    for (int k = 0; k < kAtOnce; ++k) {
      workers.push_back(std::make_unique<Worker>([&started] {
        ++started;
        while (started < kAtOnce) std::this_thread::yield();
      }));
    }
  }
  EXPECT_EQ(started, kAtOnce);

  constexpr int kOneAfterAnother = 20;
  std::set<std::thread::id> threads;
  for (int k = 0; k < kOneAfterAnother; ++k) {
    std::thread::id id;
    Worker worker([&id] { id = std::this_thread::get_id(); });
    worker.wait();
    EXPECT_NE(id, std::this_thread::get_id());
    threads.insert(id);
  }
  EXPECT_LT(threads.size(), static_cast<std::size_t>(kOneAfterAnother));
}

// The threads of Workers are kept, and end when told; Workers after that
// start threads anew.
TEST(Worker, KeptThreadsEndWhenTold) {
  std::atomic<int> started{0};
  {
    std::vector<std::unique_ptr<Worker>> workers;
    for (int k = 0; k < 5; ++k) {
      workers.push_back(std::make_unique<Worker>([&started] {
        ++started;
        while (started < 5) std::this_thread::yield();
      }));
    }
  }
  EXPECT_EQ(started, 5);
  end_kept_workers();
  end_kept_workers();
  int result = 0;
  Worker after([&result] { result = 7; });
  after.wait();
  EXPECT_EQ(result, 7);
  end_kept_workers();
}

// Counts the threads that end: a thread's own object goes when the thread does.
std::atomic<int> threads_ended{0};
struct CountedAtThreadEnd {
  ~CountedAtThreadEnd() { ++threads_ended; }
};
thread_local CountedAtThreadEnd counted_at_thread_end;

// Threads told to end once idle end with no end_kept_workers to join them,
// those asleep by then too; Workers after that still run, each on a thread of
// its own, which then ends as well.
TEST(Worker, ThreadsLetEndEndOfThemselvesAndLaterWorkersStillRun) {
  end_kept_workers();
  std::atomic<int> started{0};
  const auto run_three_at_once = [&started] {
    started = 0;
    std::vector<std::unique_ptr<Worker>> workers;
    for (int k = 0; k < 3; ++k) {
      workers.push_back(std::make_unique<Worker>([&started] {
        static_cast<void>(&counted_at_thread_end);  // made on this thread
        ++started;
        while (started < 3) std::this_thread::yield();
      }));
    }
  };
  const int ended_before = threads_ended;
  const auto wait_for_ended = [ended_before](int count) {
    for (int waited = 0; threads_ended - ended_before < count && waited < 10'000; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return threads_ended - ended_before;
  };
  run_three_at_once();
  // Long enough for the three threads to have gone to sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  let_kept_workers_end();
  EXPECT_GE(wait_for_ended(3), 3);
  run_three_at_once();
  EXPECT_EQ(started, 3);
  EXPECT_GE(wait_for_ended(6), 6);
  end_kept_workers();
}

}  // namespace
}  // namespace kestrine
