// Why each neighbour of a sector is or is not its pair in the run's report, for
// the player who knows a pair from the game that the report lacks.
#ifndef KESTRINE_PAIRS_NEIGHBOURS_H_
#define KESTRINE_PAIRS_NEIGHBOURS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "pairs/pair_finder.h"
#include "pairs/pair_type.h"
#include "universe/sector_table.h"

namespace kestrine {

// The lines, without line ends, that explain the neighbours of `sector` once a
// search with these types and minimum capacity has found `pairs`: a heading and
// one line per distinct neighbour in the order of the sector's warps, or the one
// line that says why the sector has no such list.
std::vector<std::string> explain_neighbours(const SectorTable& table, const PairList& pairs,
                                            const PairTypeSet& selected, std::uint16_t min_capacity,
                                            std::uint16_t sector);

}  // namespace kestrine

#endif  // KESTRINE_PAIRS_NEIGHBOURS_H_
