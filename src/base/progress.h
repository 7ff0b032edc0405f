// How far a phase has come: each update overwrites the five places after its
// caption's colon with a number, right-aligned.
#ifndef KESTRINE_BASE_PROGRESS_H_
#define KESTRINE_BASE_PROGRESS_H_

#include <cstdint>
#include <ostream>

namespace kestrine {

// The phases show every this many sectors, lines or records (and their last).
inline constexpr unsigned kProgressStep = 50;

class ProgressCounter {
 public:
  explicit ProgressCounter(std::ostream& out) : out_(out) {}
  // Five backspaces, n right-aligned in five places, and a flush.
  void update(std::uint32_t n);

 private:
  std::ostream& out_;
};

}  // namespace kestrine

#endif  // KESTRINE_BASE_PROGRESS_H_
