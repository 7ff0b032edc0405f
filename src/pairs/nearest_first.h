// The pairs as a player at one sector takes them: nearest first, so that the
// pair that costs the fewest turns to reach heads the report.
#ifndef KESTRINE_PAIRS_NEAREST_FIRST_H_
#define KESTRINE_PAIRS_NEAREST_FIRST_H_

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "base/worker.h"
#include "pairs/pair_finder.h"
#include "pairs/report.h"
#include "universe/sector_table.h"
#include "universe/warp_distances.h"

namespace kestrine {

// A pair is as far as the nearer of its sectors; WarpDistances::kUnreached
// when no route reaches either.
inline std::uint16_t pair_distance(const WarpDistances& distances, const PortPair& pair) {
  return std::min(distances.of(pair.primary), distances.of(pair.partner));
}

class NearestFirst {
 public:
  // Starts finding the distances from the player's `sector` beside the
  // caller. The table's warps must not change until order() has returned;
  // its ports may. A sector above the table's is outside the universe, and
  // no sector has a distance from it.
  NearestFirst(const SectorTable& table, std::uint16_t sector);

  // What the search tells of the pairs found so far, where the pairs' places
  // in the order are found beside it; none where they are found by order().
  // At most once, and then order() must follow.
  FoundPairs found();

  // Puts the pairs nearest first, once the distances are found. Pairs as far
  // keep their order between them, and pairs that no route reaches come last,
  // in their order; from outside the universe the order stays. Gives the
  // console line, without a line end: the nearest pair, or why there is none.
  std::string order(PairList& pairs);

  // Once order() has returned.
  const WarpDistances& distances() const { return distances_; }

 private:
  class Places;

  const std::uint16_t sector_;
  const bool in_universe_;
  WarpDistances distances_;
  std::optional<Worker> finding_;  // writes distances_
  Places* places_ = nullptr;       // the following's, while it lasts
  // Follows the search, looking up the distances of the pairs as they come.
  std::optional<ReportAsFound> following_;  // last: it reads all of the above
};

}  // namespace kestrine

#endif  // KESTRINE_PAIRS_NEAREST_FIRST_H_
