// Work done beside the run, on a thread of its own.
#ifndef KESTRINE_BASE_WORKER_H_
#define KESTRINE_BASE_WORKER_H_

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "base/fault.h"

namespace kestrine {

// Runs `work` on a thread of its own, or at once on the caller's thread when no
// thread can be started, so that only the time it takes differs. wait() joins
// it and throws again what the work threw; the destructor joins it too, so the
// work never outlives what it uses. Work that may take long must be told to
// stop (by the caller's own means) before the destructor waits for it.
class Worker {
 public:
  explicit Worker(std::function<void()> work);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void wait();

 private:
  std::thread thread_;
  std::exception_ptr thrown_;
};

// Waits on `changed` with `lock` held until `ready()`, looking at the interrupt
// every few milliseconds meanwhile, so that Ctrl-C never waits for work done
// beside the run.
template <typename Ready>
void wait_interruptibly(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                        Ready ready) {
  constexpr std::chrono::milliseconds kInterruptStep{5};
  while (!changed.wait_for(lock, kInterruptStep, ready)) {
    lock.unlock();
    check_interrupt();
    lock.lock();
  }
}

}  // namespace kestrine

#endif  // KESTRINE_BASE_WORKER_H_
