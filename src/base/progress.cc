#include "base/progress.h"

#include <cstdio>

namespace kestrine {

void ProgressCounter::update(std::uint32_t n) {
  char field[16];
  const int length = std::snprintf(field, sizeof field, "\b\b\b\b\b%5u", static_cast<unsigned>(n));
  out_.write(field, length);
  out_.flush();
}

}  // namespace kestrine
