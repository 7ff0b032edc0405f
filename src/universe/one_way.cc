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

// The lookups of a batch are found before any is searched, so that waiting for
// the far ends' lists overlaps: on the benchmark's normal-65535 universe the
// one-way phase took about 1.4 ms less (median) with batches of 64 than with
// one lookup at a time.
class LookupBatch {
 public:
  explicit LookupBatch(SectorTable& table) : table_(table) {}

  // Flags the sector's warps one-way for now and holds those that go down (or
  // to the sector itself) for their lookup; settles the batch when it is full.
  // Every warp's place is written and the count moves on only for a warp down,
  // with no branch on the warp's direction.
  void add(std::span<WarpLink> links, std::uint16_t from) {
    std::size_t held = held_;
    for (WarpLink& link : links) {
      link.one_way = true;
      lookups_[held].link = &link;
      lookups_[held].from = from;
      held += link.neighbour <= from ? 1 : 0;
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
    find_lists();
    search_lists();
    held_ = 0;
  }

 private:
  static constexpr std::size_t kSize = 64;

  // Finds the far end's list of each warp held, and asks for its memory.
  void find_lists() {
    for (std::size_t k = 0; k < held_; ++k) {
      lookups_[k].back = table_.warps(lookups_[k].link->neighbour);
      prefetch_for_write(lookups_[k].back.data());
    }
  }

  // Looks through each list found for warps back to the warp's sector: the
  // warp held is one-way when there is none, and each warp back is two-way.
  void search_lists() {
    for (std::size_t k = 0; k < held_; ++k) {
      bool no_warp_back = true;
      for (WarpLink& back : lookups_[k].back) {
        const bool other = back.neighbour != lookups_[k].from;
        back.one_way = back.one_way && other;
        no_warp_back = no_warp_back && other;
      }
      lookups_[k].link->one_way = no_warp_back;
    }
  }

  SectorTable& table_;
  std::array<Lookup, kSize> lookups_;
  std::size_t held_ = 0;
};

}  // namespace

void mark_one_way_warps(SectorTable& table, ProgressCounter& progress) {
  const unsigned n_sectors = table.size();
  // Each warp settled from its higher end (see the header).
  LookupBatch batch(table);
  for (unsigned s = 1; s <= n_sectors; ++s) {
    // An interrupt is looked at as often as the progress is shown.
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
