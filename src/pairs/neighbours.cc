/*
 * Explains a sector's neighbours from the finished pair list and the pair rules, without searching
 * again. A sector outside the table, without a port or without warps gets a single line. Otherwise
 * two rule sets are built from the same types, one with the run's minimum and one with 0, and
 * reason() compares their verdicts for each distinct neighbour.
 */
#include "pairs/neighbours.h"

#include <algorithm>
#include <cstdio>
#include <span>

namespace kestrine {
namespace {

// The sector asked about may be either end of a listed pair: (1, 2) answers for 1 and for 2.
bool in_report(const PairList& pairs, std::uint16_t a, std::uint16_t b) {
  return std::any_of(pairs.pairs().begin(), pairs.pairs().end(), [a, b](const PortPair& pair) {
    return (pair.primary == a && pair.partner == b) || (pair.primary == b && pair.partner == a);
  });
}

// Whether some type of the rules pairs the two sectors, either one the primary.
bool pair_either_way(const PairRules& rules, const Sector& a, const Sector& b) {
  // The first argument of types_of is the primary, so both orders are tried; a nonzero union means
  // at least one type fits.
  const TypeMasks masks_a = rules.masks(a);
  const TypeMasks masks_b = rules.masks(b);
  return (PairRules::types_of(masks_a, masks_b) | PairRules::types_of(masks_b, masks_a)) != 0;
}

// The first reason that holds, in the order a player would check them.
std::string reason(const SectorTable& table, const PairList& pairs, const PairRules& rules,
                   const PairRules& without_minimum, std::uint16_t min_capacity,
                   std::uint16_t number, const WarpLink& link) {
  if (in_report(pairs, number, link.neighbour)) return "pair";
  if (link.one_way) return "one-way warp";
  const Sector& neighbour = table.sector(link.neighbour);
  if (!neighbour.has_port()) return "no port";
  const Sector& sector = table.sector(number);
  // Tested before the real minimum, so that a failure of the next test can only come from the
  // capacity.
  if (!pair_either_way(without_minimum, sector, neighbour)) return "no selected type";
  if (!pair_either_way(rules, sector, neighbour)) {
    return "capacity not above " + std::to_string(min_capacity);
  }
  // The search pairs every two-way neighbour that the rules pair; this line
  // says that it did not.
  return "not found by the search";
}

}  // namespace

std::vector<std::string> explain_neighbours(const SectorTable& table, const PairList& pairs,
                                            const PairTypeSet& selected, std::uint16_t min_capacity,
                                            std::uint16_t sector) {
  const std::string name = std::to_string(sector);
  if (sector > table.size()) return {"Sector " + name + " is outside the universe."};
  if (!table.sector(sector).has_port()) return {"Sector " + name + " has no port."};
  const std::span<const WarpLink> links = table.warps(sector);
  if (links.empty()) return {"Sector " + name + " has no warps."};

  const PairRules rules(selected, min_capacity);
  const PairRules without_minimum(selected, 0);
  std::vector<std::string> lines = {"Neighbours of sector " + name + ":"};
  for (auto link = links.begin(); link != links.end(); ++link) {
    const std::uint16_t n = link->neighbour;
    // Looks only at the links before this one: warps to 7, 9, 7 give one line for 7, from its
    // first link, and one for 9.
    if (std::any_of(links.begin(), link, [n](const WarpLink& l) { return l.neighbour == n; })) {
      continue;
    }
    // Five digits at most (65535) and the terminator fit; shorter numbers are padded on the left.
    char number[8];
    std::snprintf(number, sizeof number, "%5u", static_cast<unsigned>(n));
    lines.push_back(std::string(number) + " - " +
                    reason(table, pairs, rules, without_minimum, min_capacity, sector, *link));
  }
  return lines;
}

}  // namespace kestrine
