#include "universe/one_way.h"

#include <array>
#include <cstddef>
#include <span>

#include "base/fault.h"

namespace kestrine {
namespace {

// A warp up from a sector, waiting to be looked up in its far end's list.
struct Lookup {
  WarpLink* link = nullptr;
  std::uint16_t from = 0;
  std::span<WarpLink> back;  // the far end's list, once found
};

// In a large universe the far end's list is mostly a cache miss, and one
// lookup at a time waits for each miss in turn. Held in batches, the lists of
// a whole batch are found before any is searched, so that their misses overlap.
class LookupBatch {
 public:
  explicit LookupBatch(SectorTable& table) : table_(table) {}

  void add(WarpLink& link, std::uint16_t from) {
    lookups_[held_++] = Lookup{&link, from, {}};
    if (held_ == kSize) settle();
  }

  // Settles every warp held and its warps back.
  void settle() {
    for (std::size_t k = 0; k < held_; ++k)
      lookups_[k].back = table_.warps(lookups_[k].link->neighbour);
    // No branch on what the lists hold, so that the searches overlap as well.
    for (std::size_t k = 0; k < held_; ++k) {
      bool found = false;
      for (WarpLink& back : lookups_[k].back) {
        const bool match = back.neighbour == lookups_[k].from;
        back.one_way = back.one_way && !match;
        found = found || match;
      }
      lookups_[k].link->one_way = !found;
    }
    held_ = 0;
  }

 private:
  static constexpr std::size_t kSize = 64;

  SectorTable& table_;
  std::array<Lookup, kSize> lookups_;
  std::size_t held_ = 0;
};

}  // namespace

void mark_one_way_warps(SectorTable& table, ProgressCounter& progress) {
  const unsigned n_sectors = table.size();
  for (unsigned s = 1; s <= n_sectors; ++s) {
    for (WarpLink& link : table.warps(static_cast<std::uint16_t>(s))) link.one_way = true;
  }
  // Each two-way warp is settled from its lower end: looking through the higher
  // end's list settles the warps back as well. Only a lookup writes the flag of
  // the warp it holds, and only the lookups from lower sectors write those of
  // warps down, so the order in which the batches settle changes nothing.
  LookupBatch batch(table);
  for (unsigned s = 1; s <= n_sectors; ++s) {
    if (s % kProgressStep == 0 || s == n_sectors) progress.update(s);
    check_interrupt();
    const auto number = static_cast<std::uint16_t>(s);
    for (WarpLink& link : table.warps(number)) {
      if (link.neighbour >= number) batch.add(link, number);
    }
  }
  batch.settle();
}

}  // namespace kestrine
