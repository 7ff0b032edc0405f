#include "universe/one_way.h"

#include <array>
#include <cstddef>
#include <span>

#include "base/fault.h"
#include "base/prefetch.h"

namespace kestrine {
namespace {

// A warp down from a sector (or to itself), waiting to be looked up in its
// far end's list.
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

  // Marks the sector's warps one-way for now and holds those that go down
  // (or to the sector itself). Every warp's place is written: whether a warp
  // goes down is often as good as random, and a branch on it would mostly be
  // guessed wrong.
  void add(std::span<WarpLink> links, std::uint16_t from) {
    // Counted in a local, which stays in a register: the member would be
    // stored and loaded again for every warp.
    std::size_t held = held_;
    for (WarpLink& link : links) {
      link.one_way = true;
      lookups_[held].link = &link;
      lookups_[held].from = from;
      held += link.neighbour <= from ? 1 : 0;
      // Where the far end's list lies is a miss of its own, before the list's.
      table_.prefetch_warps(link.neighbour);
      if (held == kSize) {
        held_ = held;
        settle();
        held = 0;
      }
    }
    held_ = held;
  }

  // Settles every warp held and its warps back.
  void settle() {
    for (std::size_t k = 0; k < held_; ++k) {
      lookups_[k].back = table_.warps(lookups_[k].link->neighbour);
      // The searches below wait for the lists one after another: asked for
      // here, all the batch's lists are on their way together.
      prefetch_for_write(lookups_[k].back.data());
    }
    // No branch on what the lists hold, so that the searches overlap as well;
    // one comparison a warp serves both flags.
    for (std::size_t k = 0; k < held_; ++k) {
      bool no_warp_back = true;
      for (WarpLink& back : lookups_[k].back) {
        const bool other = back.neighbour != lookups_[k].from;
        back.one_way = back.one_way && other;
        no_warp_back = no_warp_back && other;
      }
      lookups_[k].link->one_way = no_warp_back;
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
  // Each two-way warp is settled from its higher end: looking through the
  // lower end's list settles the warps back as well. A warp up is taken for
  // one-way when its sector comes, before any sector above it looks for it;
  // a warp down or to its own sector gets its flag from its own lookup. So the
  // order in which the batches settle changes nothing.
  LookupBatch batch(table);
  for (unsigned s = 1; s <= n_sectors; ++s) {
    // Fifty sectors take a few microseconds: an interrupt is looked at as
    // often as the progress is shown.
    if (s % kProgressStep == 0 || s == n_sectors) {
      progress.update(s);
      check_interrupt();
    }
    const auto number = static_cast<std::uint16_t>(s);
    batch.add(table.warps(number), number);
  }
  batch.settle();
}

}  // namespace kestrine
