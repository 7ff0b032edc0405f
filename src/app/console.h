// The console text of a run: captions, the progress counter and line ends. All of
// it goes to one stream (standard output in the program, a string in tests).
#ifndef KESTRINE_APP_CONSOLE_H_
#define KESTRINE_APP_CONSOLE_H_

#include <cstdint>
#include <ostream>
#include <string_view>

namespace kestrine {

// How far a phase has come: each update overwrites the five places after its
// caption's colon with a number, right-aligned.
class ProgressCounter {
 public:
  explicit ProgressCounter(std::ostream& out) : out_(out) {}
  void update(std::uint32_t n);

 private:
  std::ostream& out_;
};

class Console {
 public:
  explicit Console(std::ostream& out) : out_(out), progress_(out) {}

  // A newline followed by a flush.
  void line_end();
  // Writes text as it is, without a flush.
  void write(std::string_view text);
  void flush();
  ProgressCounter& progress() { return progress_; }

 private:
  std::ostream& out_;
  ProgressCounter progress_;
};

}  // namespace kestrine

#endif  // KESTRINE_APP_CONSOLE_H_
