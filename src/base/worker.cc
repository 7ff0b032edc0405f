#include "base/worker.h"

#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace kestrine {

Worker::Worker(std::function<void()> work) {
  auto guarded = [this, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      thrown_ = std::current_exception();
    }
  };
  try {
    thread_ = platform::start_thread(guarded);
  } catch (const std::system_error&) {
    guarded();
  }
}

Worker::~Worker() {
  if (thread_.joinable()) thread_.join();
}

void Worker::wait() {
  if (thread_.joinable()) thread_.join();
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
}

}  // namespace kestrine
