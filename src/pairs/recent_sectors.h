// What a report formats for a sector, kept for the sectors it named last.
#ifndef KESTRINE_PAIRS_RECENT_SECTORS_H_
#define KESTRINE_PAIRS_RECENT_SECTORS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kestrine {

// The values of recent sectors, each made by `Format` (called as
// format(number, value)) when a pair names a sector whose value is not held.
// Pairs come in the order of their primaries and a partner is mostly a sector
// near its primary, so a few thousand slots keep nearly every value while they
// fit in the cache; one for every sector faulted in 2 MiB on worst-65535.
template <typename Value, typename Format>
class RecentSectors {
 public:
  // The arguments make the Format.
  template <typename... Arguments>
  explicit RecentSectors(Arguments&&... arguments)
      : format_{std::forward<Arguments>(arguments)...},
        held_(kSlots, 0),
        values_(new Value[kSlots]) {}

  // The value stays until the next call.
  const Value& of(std::uint16_t number) {
    const std::size_t slot = number % kSlots;
    if (held_[slot] != number) {
      held_[slot] = number;
      format_(number, values_[slot]);
    }
    return values_[slot];
  }

 private:
  static constexpr std::size_t kSlots = 4096;

  Format format_;
  std::vector<std::uint16_t> held_;  // the sector of each slot's value; 0 for none
  // Left as allocated: a small report touches the pages of few slots.
  std::unique_ptr<Value[]> values_;
};

}  // namespace kestrine

#endif  // KESTRINE_PAIRS_RECENT_SECTORS_H_
