#include "base/progress.h"

#include <cstdio>

namespace kestrine {

void ProgressCounter::update(std::uint32_t n) {
  constexpr std::uint32_t kWidest = 99999;  // what five places hold
  char field[16] = {'\b', '\b', '\b', '\b', '\b'};
  int length = 10;
  if (n <= kWidest) {
    // A run shows thousands of these, so no formatted output for them.
    std::uint32_t rest = n;
    for (int i = 9; i >= 5; --i) {
      field[i] = (rest != 0 || i == 9) ? static_cast<char>('0' + rest % 10) : ' ';
      rest /= 10;
    }
  } else {
    length = std::snprintf(field, sizeof field, "\b\b\b\b\b%5u", static_cast<unsigned>(n));
  }
  out_.write(field, length);
  const std::chrono::steady_clock::time_point now = clock_();
  if (now >= next_write_) flush_at(now);
}

void ProgressCounter::write_out() { flush_at(clock_()); }

void ProgressCounter::flush_at(std::chrono::steady_clock::time_point now) {
  out_.flush();
  next_write_ = now + kWriteInterval;
}

}  // namespace kestrine
