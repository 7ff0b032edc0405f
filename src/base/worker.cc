#include "base/worker.h"

#include <deque>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/platform.h"

namespace kestrine {
namespace {

// Threads kept from their first work to the end of the process: a Worker finds
// one waiting, where starting and ending a thread of its own costs about 80 us
// of the run's time, and the phases that read files or settle warps in parts
// ask for several.
class KeptThreads {
 public:
  // Never destroyed: its threads wait for work until the process ends.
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
    count_started();
    try {
      std::thread thread = platform::start_thread([this, task] {
        (*task)();
        serve();
      });
      thread.detach();
    } catch (const std::system_error&) {
      count_started(-1);
      throw;
    }
  }

  // Starts threads until the process keeps `count`, from a thread of their
  // own: the caller starts one at most.
  void keep(std::size_t count) {
    std::size_t missing = 0;
    {
      const std::lock_guard lock(mutex_);
      if (threads_ >= count) return;
      missing = count - threads_;
      threads_ = count;
      unready_ += missing;
    }
    try {
      std::thread thread = platform::start_thread([this, missing] {
        for (std::size_t k = 1; k < missing; ++k) {
          try {
            platform::start_thread([this] { serve(true); }).detach();
          } catch (const std::system_error&) {
            forget(missing - k);
            break;
          }
        }
        serve(true);
      });
      thread.detach();
    } catch (const std::system_error&) {
      forget(missing);
    }
  }

  // Waits until every thread keep() asked for runs, or could not be started.
  void wait_ready() {
    std::unique_lock lock(mutex_);
    all_ready_.wait(lock, [this] { return unready_ == 0; });
  }

 private:
  void count_started(long change = 1) {
    const std::lock_guard lock(mutex_);
    threads_ = static_cast<std::size_t>(static_cast<long>(threads_) + change);
  }

  // Threads keep() asked for that could not be started.
  void forget(std::size_t count) {
    {
      const std::lock_guard lock(mutex_);
      threads_ -= count;
      unready_ -= count;
    }
    all_ready_.notify_all();
  }

  // `kept`: a thread keep() started, which is ready from now on.
  void serve(bool kept = false) {
    std::unique_lock lock(mutex_);
    if (kept && --unready_ == 0) all_ready_.notify_all();
    for (;;) {
      ++waiting_;
      ready_.wait(lock, [this] { return !tasks_.empty(); });
      --waiting_;
      const std::shared_ptr<std::function<void()>> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      (*task)();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;      // for tasks_
  std::condition_variable all_ready_;  // for unready_
  std::size_t threads_ = 0;            // started, or being started
  std::size_t unready_ = 0;            // of those keep() started, the ones not running yet
  std::size_t waiting_ = 0;            // threads waiting for a task
  std::deque<std::shared_ptr<std::function<void()>>> tasks_;
};

}  // namespace

unsigned processors() {
  static const unsigned count = std::thread::hardware_concurrency();
  return count;
}

void keep_workers_ready(std::size_t count) { KeptThreads::shared().keep(count); }

void wait_until_workers_ready() { KeptThreads::shared().wait_ready(); }

Worker::Worker(std::function<void()> work) : state_(std::make_shared<State>()) {
  const auto task =
      std::make_shared<std::function<void()>>([state = state_, work = std::move(work)]() mutable {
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
