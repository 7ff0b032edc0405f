#include "app/console.h"

#include <cstdio>

namespace kestrine {

void ProgressCounter::update(std::uint32_t n) {
  char field[16];
  int length = std::snprintf(field, sizeof field, "\b\b\b\b\b%5u", static_cast<unsigned>(n));
  out_.write(field, length);
  out_.flush();
}

void Console::line_end() {
  out_.put('\n');
  out_.flush();
}

void Console::write(std::string_view text) { out_.write(text.data(), static_cast<std::streamsize>(text.size())); }

void Console::flush() { out_.flush(); }

}  // namespace kestrine
