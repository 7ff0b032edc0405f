// The console text of a run: captions, the progress counter and line ends. All of
// it goes to one stream (standard output in the program, a string in tests).
#ifndef KESTRINE_APP_CONSOLE_H_
#define KESTRINE_APP_CONSOLE_H_

#include <ostream>
#include <string_view>
#include <utility>

#include "base/progress.h"
#include "platform/platform.h"

namespace kestrine {

class Console {
 public:
  explicit Console(std::ostream& out, ProgressCounter::Clock clock = std::chrono::steady_clock::now)
      : out_(out), progress_(out, std::move(clock)) {}

  // A newline followed by a flush.
  void line_end();
  // Writes text as it is, without a flush.
  void write(std::string_view text);
  // Writes out everything written so far, progress updates included.
  void flush();
  ProgressCounter& progress() { return progress_; }
  // The stream itself, for a report that goes to standard output.
  std::ostream& stream() { return out_; }

 private:
  std::ostream& out_;
  ProgressCounter progress_;
};

// Reads every key code waiting; true at a space, after which what is still
// buffered is discarded. Other codes are dropped.
bool space_bar_pressed(platform::Keyboard& keyboard);

}  // namespace kestrine

#endif  // KESTRINE_APP_CONSOLE_H_
