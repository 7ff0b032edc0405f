// The search for port pairs: two sectors joined by warps both ways whose ports
// trade the selected products in opposite directions.
#ifndef KESTRINE_PAIRS_PAIR_FINDER_H_
#define KESTRINE_PAIRS_PAIR_FINDER_H_

#include <array>
#include <cstdint>
#include <functional>
#include <span>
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
  // Room for `count` pairs in all, taken before they are added.
  void reserve(std::size_t count) { pairs_.reserve(count); }
  std::size_t count() const { return pairs_.size(); }
  const std::vector<PortPair>& pairs() const { return pairs_; }
  const PortPair& operator[](std::size_t k) const { return pairs_[k]; }
  // The same pairs, to be put in another order.
  std::span<PortPair> reorderable() { return pairs_; }

 private:
  std::vector<PortPair> pairs_;
};

// The selected types that a sector's port passes as the primary and as the
// partner, one bit per type (bit t for the type of place t); none for a sector
// without its own line or without a port.
struct TypeMasks {
  std::uint8_t primary = 0;
  std::uint8_t partner = 0;
};
static_assert(kPairTypeCount <= 8, "a bit per type");

// What decides whether two ports pair: the selected types and the minimum
// capacity. The search decides with it, and so does whatever explains what the
// search found, so that the two cannot differ.
class PairRules {
 public:
  PairRules(const PairTypeSet& selected, std::uint16_t min_capacity);

  TypeMasks masks(const Sector& sector) const;
  // The types, one bit each, that take `primary` as the primary and `partner`
  // as its partner.
  static std::uint8_t types_of(const TypeMasks& primary, const TypeMasks& partner) {
    return primary.primary & partner.partner;
  }

 private:
  // The masks of a port of each class when no quantity is tested.
  std::array<TypeMasks, 256> by_class_;
  std::uint16_t min_capacity_;
};

// Asked once per sector, before it is examined: true ends the search there.
// An empty one never ends it.
using StopCheck = std::function<bool()>;

// Told every so often, as the search goes on, of all the pairs the list holds
// so far. They stay where they are until the search ends: the list takes room
// for every pair it may find before the first.
using FoundPairs = std::function<void(std::span<const PortPair>)>;

// Visits sectors 1 to N as primaries and adds every pair of a selected type to
// `pairs`. A search that `stop` ends keeps the pairs found so far. `found`,
// when not empty, is told of them as often as the progress is shown.
void find_pairs(const SectorTable& table, const PairTypeSet& selected, std::uint16_t min_capacity,
                PairList& pairs, ProgressCounter& progress, const StopCheck& stop,
                const FoundPairs& found = {});

}  // namespace kestrine

#endif  // KESTRINE_PAIRS_PAIR_FINDER_H_
