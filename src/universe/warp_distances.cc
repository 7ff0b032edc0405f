#include "universe/warp_distances.h"

#include <bit>
#include <utility>

#include "base/prefetch.h"

namespace kestrine {
namespace {

constexpr std::uint64_t bit_of(std::uint16_t sector) { return std::uint64_t{1} << (sector % 64u); }

// Puts the first `count` sectors of `round`, each there once, in ascending
// order through `marks` (a bit per sector, all clear, and left so).
std::size_t sort_round(std::vector<std::uint16_t>& round, std::size_t count,
                       std::vector<std::uint64_t>& marks) {
  for (std::size_t k = 0; k < count; ++k) marks[round[k] / 64u] |= bit_of(round[k]);
  std::size_t sorted = 0;
  for (std::size_t w = 0; w < marks.size(); ++w) {
    std::uint64_t bits = std::exchange(marks[w], 0);
    while (bits != 0) {
      round[sorted++] = static_cast<std::uint16_t>(w * 64u + unsigned(std::countr_zero(bits)));
      bits &= bits - 1;
    }
  }
  return sorted;
}

}  // namespace

WarpDistances::WarpDistances(const SectorTable& table, std::uint16_t from)
    : by_sector_(table.size() + 1u, kUnreached) {
  // Each round takes one warp more, from the sectors that the round before
  // reached first. A round of many sectors is taken in sector order, so that
  // their warps are read in the order they lie in, each asked for a few
  // sectors ahead. Whether a warp reaches a new sector is as likely as not:
  // a branch on it would be mispredicted half the time, so every neighbour is
  // put after the round's last and only a new one is kept there.
  constexpr std::size_t kAhead = 8;
  const std::size_t words = table.size() / 64u + 1u;
  const std::size_t many = table.size() / 64u;
  // A byte per sector rather than a bit: a mark that is stored whatever the
  // byte held does not wait for the load before it.
  std::vector<std::uint8_t> reached(table.size() + 1u, 0);
  std::vector<std::uint64_t> marks(words, 0);
  // Every sector is in one round at most, and one place more is written.
  std::vector<std::uint16_t> round(table.size() + 1u);
  std::vector<std::uint16_t> next(table.size() + 1u);
  std::size_t count = 1;
  round[0] = from;
  reached[from] = 1;
  by_sector_[from] = 0;
  for (std::uint16_t distance = 1; count != 0; ++distance) {
    if (count > many) count = sort_round(round, count, marks);
    std::size_t found = 0;
    for (std::size_t k = 0; k < count; ++k) {
      if (k + 2 * kAhead < count) table.prefetch_warps(round[k + 2 * kAhead]);
      if (k + kAhead < count) prefetch(table.warps(round[k + kAhead]).data());
      for (const WarpLink& link : table.warps(round[k])) {
        const std::uint16_t n = link.neighbour;
        next[found] = n;
        found += reached[n] ^ 1u;
        reached[n] = 1;
      }
    }
    for (std::size_t k = 0; k < found; ++k) by_sector_[next[k]] = distance;
    round.swap(next);
    count = found;
  }
}

}  // namespace kestrine
