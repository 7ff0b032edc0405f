// How many warps a player must take from one sector to reach each other one.
#ifndef KESTRINE_UNIVERSE_WARP_DISTANCES_H_
#define KESTRINE_UNIVERSE_WARP_DISTANCES_H_

#include <cstdint>
#include <vector>

#include "universe/sector_table.h"

namespace kestrine {

class WarpDistances {
 public:
  // The distance of a sector that no route reaches. A route takes at most
  // 65534 warps, so no distance is ever this.
  static constexpr std::uint16_t kUnreached = 0xFFFF;

  // Distances that reach no sector: those from a sector outside the universe.
  WarpDistances() = default;
  // The fewest warps from sector `from` (1 to table.size()) to every sector,
  // each warp taken from the sector whose list holds it to its neighbour, so a
  // one-way warp only in its own direction and a sector without a line of its
  // own not onwards. `from` itself is at 0.
  WarpDistances(const SectorTable& table, std::uint16_t from);

  // kUnreached for a sector that no route reaches.
  std::uint16_t of(std::uint16_t sector) const {
    return sector < by_sector_.size() ? by_sector_[sector] : kUnreached;
  }

 private:
  std::vector<std::uint16_t> by_sector_;  // by sector number; slot 0 unused
};

}  // namespace kestrine

#endif  // KESTRINE_UNIVERSE_WARP_DISTANCES_H_
