#include "base/worker.h"

#include <deque>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace kestrine {
namespace {

// Threads kept from their first work to the end of the run: a Worker finds one
// waiting, where starting and ending a thread of its own costs about 80 us of
// the run's time, and the phases that read files or settle warps in parts ask
// for several.
class KeptThreads {
 public:
  // Never destroyed: its threads are ended by end(), not by the end of the
  // process.
  static KeptThreads& shared() {
    static KeptThreads* const threads = new KeptThreads;
    return *threads;
  }

  // Runs `task` on a waiting thread, or on a new one when none waits. Throws
  // std::system_error when no thread can be started; `task` is kept then.
  void run(const std::shared_ptr<std::function<void()>>& task) {
    {
      const std::lock_guard lock(mutex_);
      if (waiting_ > tasks_.size()) {
        tasks_.push_back(task);
        ready_.notify_one();
        return;
      }
    }
    std::thread thread = platform::start_thread([this, task] {
      (*task)();
      serve();
    });
    const std::lock_guard lock(mutex_);
    threads_.push_back(std::move(thread));
  }

  // Has every thread end once it has no task, with no wait here; each thread
  // started after this ends after its task. end() still joins them all.
  void let_end() {
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    // One thread is woken here and each wakes the next as it ends. Waking
    // them all at once took the caller about 0.13 ms on normal-65535.
    ready_.notify_one();
  }

  // Ends and joins every thread; the Workers they ran must be gone. Later
  // Workers start threads anew.
  void end() {
    std::vector<std::thread> ended;
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
      ended.swap(threads_);
    }
    ready_.notify_all();
    for (std::thread& thread : ended) thread.join();
    const std::lock_guard lock(mutex_);
    ending_ = false;
  }

 private:
  // Runs the tasks handed over until end().
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++waiting_;
      // A waiting thread sleeps: one that spun for the next task cost each
      // run's processors more time than it saved the run.
      ready_.wait(lock, [this] { return !tasks_.empty() || ending_; });
      --waiting_;
      if (tasks_.empty()) {
        // Each thread that ends wakes one that sleeps, so that let_end()
        // wakes one at most.
        ready_.notify_one();
        return;
      }
      const std::shared_ptr<std::function<void()>> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      (*task)();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;  // for tasks_ and ending_
  std::vector<std::thread> threads_;
  std::size_t waiting_ = 0;  // threads waiting for a task
  bool ending_ = false;
  std::deque<std::shared_ptr<std::function<void()>>> tasks_;
};

}  // namespace

unsigned processors() { return platform::usable_processors(); }

void let_kept_workers_end() { KeptThreads::shared().let_end(); }

void end_kept_workers() { KeptThreads::shared().end(); }

Worker::Worker(std::function<void()> work) : state_(std::make_shared<State>()) {
  const auto task =
      std::make_shared<std::function<void()>>([state = state_, work = std::move(work)]() mutable {
        // Work beside the search runs at the search's priority.
        platform::follow_priority();
        std::exception_ptr thrown;
        try {
          work();
        } catch (...) {
          thrown = std::current_exception();
        }
        // What the work holds goes before the caller hears that it is done.
        work = nullptr;
        {
          const std::lock_guard lock(state->mutex);
          state->thrown = thrown;
          state->done = true;
        }
        state->changed.notify_all();
      });
  try {
    KeptThreads::shared().run(task);
  } catch (const std::system_error&) {
    (*task)();
  }
}

Worker::~Worker() { wait_done(); }

void Worker::wait() {
  wait_done();
  if (state_->thrown) std::rethrow_exception(std::exchange(state_->thrown, nullptr));
}

void Worker::wait_done() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->done; });
}

}  // namespace kestrine
