// How far a phase has come: each update overwrites the five places after its
// caption's colon with a number, right-aligned.
#ifndef KESTRINE_BASE_PROGRESS_H_
#define KESTRINE_BASE_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <utility>

namespace kestrine {

// The phases show every this many sectors, lines or records (and their last).
inline constexpr unsigned kProgressStep = 50;

class ProgressCounter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Updates are written out at most this often, so a terminal still sees the
  // number move while a run no longer makes a system call for each of them.
  static constexpr std::chrono::nanoseconds kWriteInterval{16'666'667};  // 1/60 s

  explicit ProgressCounter(std::ostream& out, Clock clock = std::chrono::steady_clock::now)
      : out_(out), clock_(std::move(clock)) {}

  // Five backspaces and n right-aligned in five places. They are written out,
  // with whatever the stream holds before them, when kWriteInterval has passed
  // since the last write out; otherwise they wait in the stream for the next.
  void update(std::uint32_t n);
  // Writes out everything the stream holds, now.
  void write_out();

 private:
  // Flushes the stream at the time `now`.
  void flush_at(std::chrono::steady_clock::time_point now);

  std::ostream& out_;
  Clock clock_;
  std::chrono::steady_clock::time_point next_write_ = std::chrono::steady_clock::time_point::min();
};

}  // namespace kestrine

#endif  // KESTRINE_BASE_PROGRESS_H_
