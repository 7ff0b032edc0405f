#include "base/worker.h"

#include <gtest/gtest.h>

#include <atomic>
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

// Threads asked for ahead run Workers, and end when told; Workers after that
// start threads anew.
TEST(Worker, ThreadsAskedForAheadRunWorkersUntilTheyEnd) {
  keep_workers_ready(5);
  keep_workers_ready(3);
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

}  // namespace
}  // namespace kestrine
