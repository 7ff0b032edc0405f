#include "pairs/pair_finder.h"

#include <algorithm>
#include <array>

#include "base/fault.h"

namespace kestrine {
namespace {

bool usable(const Sector& sector) { return sector.is_loaded() && sector.has_port(); }

}  // namespace

void PairList::add_pair(PortPair pair) {
  const auto low = std::min(pair.primary, pair.partner);
  const auto high = std::max(pair.primary, pair.partner);
  if (held_.insert((std::uint32_t{low} << 16) | high).second) pairs_.push_back(pair);
}

void find_pairs(const SectorTable& table, const PairTypeSet& selected, std::uint16_t min_capacity,
                PairList& pairs, ProgressCounter& progress, const StopCheck& stop) {
  const unsigned n_sectors = table.size();
  std::array<bool, kPairTypeCount> primary_passes{};

  for (unsigned s = 1; s <= n_sectors; ++s) {
    if (s % kProgressStep == 0 || s == n_sectors) progress.update(s);
    if (stop()) return;
    check_interrupt();

    const auto number = static_cast<std::uint16_t>(s);
    const Sector& primary = table.sector(number);
    if (!usable(primary) || primary.outbound().empty()) continue;

    bool any_type = false;
    for (std::size_t t = 0; t < kPairTypeCount; ++t) {
      primary_passes[t] = selected[t] && passes(static_cast<PairType>(t), PairSide::Primary,
                                                primary.port(), min_capacity);
      any_type = any_type || primary_passes[t];
    }
    if (!any_type) continue;

    for (const WarpLink& link : primary.outbound()) {
      if (link.one_way) continue;
      const Sector& neighbour = table.sector(link.neighbour);
      if (!usable(neighbour)) continue;
      for (std::size_t t = 0; t < kPairTypeCount; ++t) {
        if (primary_passes[t] && passes(static_cast<PairType>(t), PairSide::Partner,
                                        neighbour.port(), min_capacity)) {
          pairs.add_pair(PortPair{number, link.neighbour});
          break;
        }
      }
    }
  }
}

}  // namespace kestrine
