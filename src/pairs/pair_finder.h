// The search for port pairs: two sectors joined by warps both ways whose ports
// trade the selected products in opposite directions.
#ifndef KESTRINE_PAIRS_PAIR_FINDER_H_
#define KESTRINE_PAIRS_PAIR_FINDER_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "base/progress.h"
#include "pairs/pair_type.h"
#include "universe/sector_table.h"

namespace kestrine {

struct PortPair {
  std::uint16_t primary = 0;
  std::uint16_t partner = 0;

  bool operator==(const PortPair&) const = default;
};

// The pairs found, in the order in which they were found. find_pairs adds each
// pair once, whichever of its ends it was found from first.
class PairList {
 public:
  void add_pair(PortPair pair) { pairs_.push_back(pair); }
  std::size_t count() const { return pairs_.size(); }
  const std::vector<PortPair>& pairs() const { return pairs_; }
  const PortPair& operator[](std::size_t k) const { return pairs_[k]; }

 private:
  std::vector<PortPair> pairs_;
};

// Asked once per sector, before it is examined: true ends the search there.
using StopCheck = std::function<bool()>;

// Visits sectors 1 to N as primaries and adds every pair of a selected type to
// `pairs`. A search that `stop` ends keeps the pairs found so far.
void find_pairs(const SectorTable& table, const PairTypeSet& selected, std::uint16_t min_capacity,
                PairList& pairs, ProgressCounter& progress, const StopCheck& stop);

}  // namespace kestrine

#endif  // KESTRINE_PAIRS_PAIR_FINDER_H_
