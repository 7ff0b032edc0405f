/*
 * Writes text straight to the stream but flushes through the progress counter, which writes to
 * that same stream; the space bar poll drains waiting keys until the first space.
 */
#include "app/console.h"

namespace kestrine {
namespace {

constexpr int kSpaceBar = 32;

}  // namespace

void Console::line_end() {
  out_.put('\n');
  progress_.write_out();
}

void Console::write(std::string_view text) {
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void Console::flush() { progress_.write_out(); }

bool space_bar_pressed(platform::Keyboard& keyboard) {
  while (keyboard.key_waiting()) {
    if (keyboard.read_key() == kSpaceBar) {
      keyboard.discard_input();
      return true;
    }
  }
  return false;
}

}  // namespace kestrine
