// Work done beside the run, on a thread of its own.
#ifndef KESTRINE_BASE_WORKER_H_
#define KESTRINE_BASE_WORKER_H_

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "base/fault.h"

namespace kestrine {

// Runs `work` beside the caller on a thread the process keeps for such work
// (a new one when none waits), or at once on the caller's thread when no
// thread can be started, so that only the time it takes differs. wait() waits
// until the work is done and throws again what the work threw; the destructor
// waits too, so the work never outlives what it uses. Work that may take long
// must be told to stop (by the caller's own means) before the destructor waits
// for it. The threads take none of the run's signals (see
// platform::start_thread).
class Worker {
 public:
  explicit Worker(std::function<void()> work);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void wait();

 private:
  // Shared with the work, which still tells of its end when the Worker that
  // waited for it may be gone.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;  // under mutex
    std::exception_ptr thrown;
  };

  void wait_done();

  std::shared_ptr<State> state_;
};

// How many processors the process may use (platform::usable_processors), at
// least 1.
unsigned processors();

// Has the threads kept for Workers end as soon as they have no work, while the
// caller goes on: for a run whose later phases need few threads, which then
// need not be woken only to end when it returns. A Worker after this runs on a
// thread that ends after its work, until end_kept_workers.
void let_kept_workers_end();
// Ends the threads kept for Workers: for the end of a run, when no Worker is
// left. A process that ends with threads still kept may end badly (under Wine
// it reports an error and fails; a leak check stops every thread, and may
// hang).
void end_kept_workers();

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
