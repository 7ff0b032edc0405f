// Work run again and again beside the run, on one thread of its own.
#ifndef KESTRINE_BASE_REPEATED_WORK_H_
#define KESTRINE_BASE_REPEATED_WORK_H_

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "base/worker.h"

namespace kestrine {

// Runs `work` on a thread of its own each time ask() is called, one run at a
// time; asks that come while it runs are answered by one more run. The thread
// is started by the first ask(). Where no thread can be started, ask() runs the
// work at once, on the caller's thread. The work must not throw.
class RepeatedWork {
 public:
  explicit RepeatedWork(std::function<void()> work) : work_(std::move(work)) {}
  // Waits for a run under way, or asked for, then ends the thread.
  ~RepeatedWork();
  RepeatedWork(const RepeatedWork&) = delete;
  RepeatedWork& operator=(const RepeatedWork&) = delete;

  void ask();
  // Waits until no run is under way or asked for: what the work did is then
  // seen by the caller.
  void wait();

 private:
  void run_when_asked();

  std::function<void()> work_;
  bool on_caller_ = false;  // set on the caller's thread, never by the worker
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool running_ = false;
  bool ending_ = false;
  std::optional<Worker> worker_;  // last: it uses all of the above
};

}  // namespace kestrine

#endif  // KESTRINE_BASE_REPEATED_WORK_H_
