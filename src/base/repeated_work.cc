#include "base/repeated_work.h"

#include <thread>

namespace kestrine {

RepeatedWork::~RepeatedWork() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
}  // worker_ goes first, waiting for the thread

void RepeatedWork::ask() {
  if (!worker_) {
    worker_.emplace([this, caller = std::this_thread::get_id()] {
      // Without a thread of its own the Worker runs this at once, here.
      if (std::this_thread::get_id() == caller) {
        on_caller_ = true;
        return;
      }
      run_when_asked();
    });
  }
  if (on_caller_) {
    work_();
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    asked_ = true;
  }
  changed_.notify_all();
}

void RepeatedWork::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !asked_ && !running_; });
}

void RepeatedWork::run_when_asked() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return asked_ || ending_; });
    if (!asked_) return;
    asked_ = false;
    running_ = true;
    lock.unlock();
    work_();
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace kestrine
