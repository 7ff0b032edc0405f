#include "pairs/nearest_first.h"

#include <vector>

namespace kestrine {
namespace {

// Pairs as far lie together in the order found: the pairs are counted by
// distance, then each is put after the nearer ones and after those as far that
// came before it. Pairs that no route reaches count as one warp beyond the
// farthest pair. Each distance is looked up once: on worst-65535 that took a
// third off the time.
void sort_by_distance(PairList& pairs, const WarpDistances& distances) {
  const std::span<PortPair> all = pairs.reorderable();
  std::vector<std::uint16_t> places(all.size());
  unsigned farthest = 0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    places[k] = pair_distance(distances, all[k]);
    if (places[k] != WarpDistances::kUnreached) farthest = std::max<unsigned>(farthest, places[k]);
  }
  // The farthest is at most 65534, so the unreached take a place of their own.
  std::vector<std::uint32_t> starts(farthest + 3u, 0);
  for (std::uint16_t& place : places) {
    if (place == WarpDistances::kUnreached) place = static_cast<std::uint16_t>(farthest + 1u);
    ++starts[place + 1u];
  }
  for (std::size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
  const std::vector<PortPair> found(all.begin(), all.end());
  for (std::size_t k = 0; k < found.size(); ++k) all[starts[places[k]]++] = found[k];
}

}  // namespace

NearestFirst::NearestFirst(const SectorTable& table, std::uint16_t sector)
    : sector_(sector), in_universe_(sector <= table.size()) {
  // The distances take about a millisecond on 65535 sectors, a part of which
  // would be added to the run were they found once the search has ended.
  if (in_universe_)
    finding_.emplace([this, &table] { distances_ = WarpDistances(table, sector_); });
}

std::string NearestFirst::order(PairList& pairs) {
  const std::string sector = std::to_string(sector_);
  if (!in_universe_) return "Sector " + sector + " is outside the universe.";
  finding_->wait();
  if (pairs.count() > 1) sort_by_distance(pairs, distances_);
  const std::uint16_t distance =
      pairs.count() == 0 ? WarpDistances::kUnreached : pair_distance(distances_, pairs[0]);
  if (distance == WarpDistances::kUnreached)
    return "No pair can be reached from sector " + sector + ".";
  return "Nearest pair to sector " + sector + ": " + std::to_string(pairs[0].primary) + " and " +
         std::to_string(pairs[0].partner) + ", " + std::to_string(distance) +
         (distance == 1 ? " warp away." : " warps away.");
}

}  // namespace kestrine
