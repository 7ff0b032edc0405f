#include "pairs/pair_finder.h"

#include <algorithm>
#include <array>
#include <span>

#include "base/fault.h"
#include "base/prefetch.h"

namespace kestrine {
namespace {

std::vector<TypeMasks> type_masks(const SectorTable& table, const PairRules& rules) {
  std::vector<TypeMasks> masks(table.size() + 1u);
  for (unsigned s = 1; s <= table.size(); ++s)
    masks[s] = rules.masks(table.sector(static_cast<std::uint16_t>(s)));
  return masks;
}

// How far ahead of the sector examined its warps are asked for.
constexpr unsigned kWarpsAhead = 8;

// Whether some selected type takes the first port as the primary and the second
// as its partner.
bool pairs_with(const TypeMasks& primary, const TypeMasks& partner) {
  return PairRules::types_of(primary, partner) != 0;
}

}  // namespace

PairRules::PairRules(const PairTypeSet& selected, std::uint16_t min_capacity)
    : by_class_{}, min_capacity_(min_capacity) {
  for (unsigned c = 0; c < by_class_.size(); ++c) {
    const PortRecord port{static_cast<std::uint8_t>(c), 0, 0, 0};
    for (std::size_t t = 0; t < kPairTypeCount; ++t) {
      if (!selected[t]) continue;
      const auto type = static_cast<PairType>(t);
      const auto bit = static_cast<std::uint8_t>(1u << t);
      if (passes(type, PairSide::Primary, port, 0)) by_class_[c].primary |= bit;
      if (passes(type, PairSide::Partner, port, 0)) by_class_[c].partner |= bit;
    }
  }
}

TypeMasks PairRules::masks(const Sector& sector) const {
  if (!sector.is_loaded() || !sector.has_port()) return {};
  // A port passes a side by its class and, when the minimum is above 0, its
  // quantities too: with no minimum its class says all.
  const PortRecord& port = sector.port();
  TypeMasks masks = by_class_[port.port_class];
  if (min_capacity_ == 0) return masks;
  for (std::size_t t = 0; t < kPairTypeCount; ++t) {
    const auto type = static_cast<PairType>(t);
    const auto bit = static_cast<std::uint8_t>(1u << t);
    if ((masks.primary & bit) && !passes(type, PairSide::Primary, port, min_capacity_))
      masks.primary &= static_cast<std::uint8_t>(~bit);
    if ((masks.partner & bit) && !passes(type, PairSide::Partner, port, min_capacity_))
      masks.partner &= static_cast<std::uint8_t>(~bit);
  }
  return masks;
}

void find_pairs(const SectorTable& table, const PairTypeSet& selected, std::uint16_t min_capacity,
                PairList& pairs, ProgressCounter& progress, const StopCheck& stop,
                const FoundPairs& found) {
  const unsigned n_sectors = table.size();
  const std::vector<TypeMasks> masks = type_masks(table, PairRules(selected, min_capacity));
  const bool may_stop = static_cast<bool>(stop);
  // Each pair comes from a warp of its primary, so there are no more pairs than
  // such warps. Room for them all is taken at once: only the pages the pairs
  // fill are ever touched, where a list that grows as they come copies itself
  // and faults in each larger copy.
  std::size_t most = 0;
  for (unsigned s = 1; s <= n_sectors; ++s) {
    if (masks[s].primary != 0) most += table.warps(static_cast<std::uint16_t>(s)).size();
  }
  pairs.reserve(pairs.count() + most);

  for (unsigned s = 1; s <= n_sectors; ++s) {
    const bool shown = s % kProgressStep == 0 || s == n_sectors;
    if (shown) {
      progress.update(s);
      if (found) found(pairs.pairs());
    }
    if (may_stop && stop()) return;
    // An interrupt is looked at as often as the progress is shown.
    if (shown) check_interrupt();

    // The warps were last read in the one-way pass and are mostly out of the
    // cache by now, so those of a sector a little way ahead are asked for.
    if (s + kWarpsAhead <= n_sectors)
      prefetch(table.warps(static_cast<std::uint16_t>(s + kWarpsAhead)).data());
    if (masks[s].primary == 0) continue;
    const auto number = static_cast<std::uint16_t>(s);
    const std::span<const WarpLink> links = table.warps(number);
    for (std::size_t j = 0; j < links.size(); ++j) {
      const std::uint16_t n = links[j].neighbour;
      if (links[j].one_way || !pairs_with(masks[s], masks[n])) continue;
      // Primaries come in ascending order, so the pair is held already when an
      // earlier warp of s led to n, or when n came first and took s as its
      // partner over the same two-way warp.
      const bool earlier_warp =
          std::any_of(links.begin(), links.begin() + j,
                      [n](const WarpLink& link) { return link.neighbour == n; });
      const bool found_from_n = n < number && pairs_with(masks[n], masks[s]);
      if (!earlier_warp && !found_from_n) pairs.add_pair(PortPair{number, n});
    }
  }
}

}  // namespace kestrine
