#include "base/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

}  // namespace
}  // namespace kestrine
