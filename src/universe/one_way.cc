#include "universe/one_way.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "base/fault.h"
#include "base/prefetch.h"
#include "base/worker.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace kestrine {
namespace {

// A warp down from a sector (or to itself), waiting to be looked up in its
// far end's list.
struct Lookup {
  WarpLink* link = nullptr;
  std::uint16_t from = 0;
  std::span<WarpLink> back;  // the far end's list, once found
  unsigned back_found = 0;   // which of its first eight places lead back, once searched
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
      const std::span<WarpLink> back = lookups_[k].back;
      const std::uint16_t from = lookups_[k].from;
      bool no_warp_back = true;
#if defined(__SSE2__) || defined(_M_X64)
      static_assert(sizeof(WarpLink) == 4 && offsetof(WarpLink, one_way) == 2 &&
                    SectorTable::kListSlack >= 8);
      if (back.size() - 1 < 8) {
        // The list's first eight places at once, with no loop over its warps:
        // on the benchmark's normal-65535 universe the one-way phase took
        // about 0.5 ms less (2.0 ms to 1.5 ms, median of 61 runs of the phase).
        lookups_[k].back_found = warps_back(back.data(), back.size(), from);
        lookups_[k].link->one_way = lookups_[k].back_found == 0;
        continue;
      }
#endif
      for (WarpLink& link : back) {
        const bool other = link.neighbour != from;
        link.one_way = link.one_way && other;
        no_warp_back = no_warp_back && other;
      }
      lookups_[k].link->one_way = no_warp_back;
    }
#if defined(__SSE2__) || defined(_M_X64)
    // The flags of the warps back found in short lists are cleared after all
    // the searches, since a search that loads memory just written waits for
    // the write: in a universe of nearby warps lists are searched again soon.
    for (std::size_t k = 0; k < held_; ++k) {
      for (unsigned rest = lookups_[k].back_found; rest != 0; rest &= rest - 1) {
        lookups_[k].back[static_cast<std::size_t>(std::countr_zero(rest))].one_way = false;
      }
      lookups_[k].back_found = 0;
    }
#endif
  }

#if defined(__SSE2__) || defined(_M_X64)
  // Which of the list's `count` (1 to 8) warps lead to `from`, bit i for
  // place i: its first eight places are compared at once.
  static unsigned warps_back(const WarpLink* list, std::size_t count, std::uint16_t from) {
    const auto* const first = reinterpret_cast<const __m128i*>(list);
    // A warp in each 32 bits: the neighbour in the low 16, the flag above.
    const __m128i neighbours = _mm_set1_epi32(0xFFFF);
    const __m128i wanted = _mm_set1_epi32(from);
    const auto leading_back = [&](const __m128i* four) {
      const __m128i found =
          _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(four), neighbours), wanted);
      return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(found)));
    };
    return (leading_back(first) | (leading_back(first + 1) << 4)) & ((1u << count) - 1);
  }
#endif

  SectorTable& table_;
  std::array<Lookup, kSize> lookups_;
  std::size_t held_ = 0;
};

// Whether the list holds a warp to `from`. Only the warps' neighbours are
// loaded: in the pass shared among threads another thread may be writing the
// flags beside them.
bool has_warp_to(std::span<const WarpLink> list, std::uint16_t from) {
  const WarpLink* const first = list.data();
  const std::size_t count = list.size();
  bool found = false;
  if (count - 1 < 8) {
    // Eight places with no branch on the list's length: its last warp stands
    // in for the places beyond it.
    for (std::size_t i = 0; i < 8; ++i) found |= first[std::min(i, count - 1)].neighbour == from;
    return found;
  }
  for (const WarpLink& link : list) found |= link.neighbour == from;
  return found;
}

// The warps of a chunk of sectors, each settled from its own end: one-way when
// its far end's list holds no warp back. Only the chunk's own flags are
// written, and only those that change, so that the lines of the table the
// caller holds stay valid for it wherever no flag changes (on worst-65535 no
// warp is one-way). The far ends' lists are found for a batch of warps before
// any is searched, as in LookupBatch.
class OwnEndBatch {
 public:
  explicit OwnEndBatch(SectorTable& table) : table_(table) {}

  void add(std::span<WarpLink> links, std::uint16_t from) {
    for (WarpLink& link : links) {
      lookups_[held_].link = &link;
      lookups_[held_].from = from;
      table_.prefetch_warps(link.neighbour);
      if (++held_ == kSize) settle();
    }
  }

  void settle() {
    const SectorTable& table = table_;
    for (std::size_t k = 0; k < held_; ++k) {
      lookups_[k].back = table.warps(lookups_[k].link->neighbour);
      prefetch(lookups_[k].back.data());
    }
    for (std::size_t k = 0; k < held_; ++k) {
      const bool one_way = !has_warp_to(lookups_[k].back, lookups_[k].from);
      if (lookups_[k].link->one_way != one_way) lookups_[k].link->one_way = one_way;
    }
    held_ = 0;
  }

 private:
  static constexpr std::size_t kSize = 64;
  struct OwnEnd {
    WarpLink* link = nullptr;
    std::uint16_t from = 0;
    std::span<const WarpLink> back;
  };

  SectorTable& table_;
  std::array<OwnEnd, kSize> lookups_;
  std::size_t held_ = 0;
};

void settle_from_own_ends(SectorTable& table, unsigned first, unsigned last) {
  OwnEndBatch batch(table);
  constexpr unsigned kListsAhead = 8;
  for (unsigned s = first; s <= last; ++s) {
    // Asked for to be read, as most of its flags stay as they are.
    if (s + kListsAhead <= last)
      prefetch(table.warps(static_cast<std::uint16_t>(s + kListsAhead)).data());
    batch.add(table.warps(static_cast<std::uint16_t>(s)), static_cast<std::uint16_t>(s));
  }
  batch.settle();
}

// Sets the flag when it goes, so that the threads stop before what they use does.
struct StopOnLeaving {
  std::atomic<bool>& stop;
  ~StopOnLeaving() { stop.store(true, std::memory_order_relaxed); }
};

}  // namespace

void mark_one_way_warps_in_one_pass(SectorTable& table, ProgressCounter& progress) {
  const unsigned n_sectors = table.size();
  // Each warp settled from its higher end (see the header).
  LookupBatch batch(table);
  constexpr unsigned kListsAhead = 8;
  for (unsigned s = 1; s <= n_sectors; ++s) {
    // An interrupt is looked at as often as the progress is shown.
    if (s % kProgressStep == 0 || s == n_sectors) {
      progress.update(s);
      check_interrupt();
    }
    const auto number = static_cast<std::uint16_t>(s);
    // A file whose lines are not in order leaves the lists in no order: the
    // list some sectors ahead is asked for now. On the benchmark's varied-65535
    // universe the phase took about 1 ms less (median of 11 alternated rounds).
    if (s + kListsAhead <= n_sectors)
      prefetch_for_write(table.warps(static_cast<std::uint16_t>(s + kListsAhead)).data());
    batch.add(table.warps(number), number);
  }
  batch.settle();
}

void mark_one_way_warps_in_chunks(SectorTable& table, ProgressCounter& progress, unsigned threads,
                                  unsigned chunk_sectors) {
  const unsigned n_sectors = table.size();
  chunk_sectors = std::clamp(chunk_sectors, 1u, std::max(n_sectors, 1u));
  const unsigned n_chunks = (n_sectors + chunk_sectors - 1) / chunk_sectors;
  std::atomic<unsigned> next_chunk{0};
  std::atomic<bool> stop{false};
  std::vector<std::atomic<bool>> done(n_chunks);
  // Settles the next chunk no thread has taken; false when none is left.
  const auto settle_next = [&] {
    if (stop.load(std::memory_order_relaxed)) return false;
    const unsigned chunk = next_chunk.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= n_chunks) return false;
    const unsigned first = chunk * chunk_sectors + 1;
    settle_from_own_ends(table, first, std::min(first + chunk_sectors - 1, n_sectors));
    done[chunk].store(true, std::memory_order_release);
    return true;
  };
  const auto settle_chunks = [&] {
    while (settle_next()) {
    }
  };
  // A helper takes a thread the process keeps, where the reading of the
  // sector file in parts left one asleep, or starts one. One that can start
  // none settles the chunks at once, on the caller; its loop below then shows
  // their progress.
  std::vector<std::unique_ptr<Worker>> helpers;
  const StopOnLeaving stop_on_leaving{stop};
  try {
    for (unsigned i = 1; i < threads && i < n_chunks; ++i)
      helpers.push_back(std::make_unique<Worker>(settle_chunks));
  } catch (const std::bad_alloc&) {
    // Fewer threads share the chunks.
  }
  // The progress and the interrupt as the single pass shows and looks at them,
  // as the chunks from the first on are done.
  unsigned shown = 0;
  const auto show_done = [&] {
    for (; shown < n_chunks && done[shown].load(std::memory_order_acquire); ++shown) {
      const unsigned last = std::min((shown + 1) * chunk_sectors, n_sectors);
      for (unsigned s = shown * chunk_sectors + 1; s <= last; ++s) {
        if (s % kProgressStep == 0 || s == n_sectors) {
          progress.update(s);
          check_interrupt();
        }
      }
    }
    check_interrupt();
  };
  while (settle_next()) show_done();
  show_done();
  // Every chunk is taken; those still being settled take the helpers a chunk's
  // time at most, which the caller sleeps through.
  for (const std::unique_ptr<Worker>& helper : helpers) helper->wait();
  show_done();
}

void mark_one_way_warps(SectorTable& table, ProgressCounter& progress) {
  const unsigned threads =
      table.size() < kOneWayThreadsFrom ? 1 : std::min(processors() / 2, kMostOneWayThreads);
  if (threads < 2) {
    mark_one_way_warps_in_one_pass(table, progress);
  } else {
    mark_one_way_warps_in_chunks(table, progress, threads, kOneWayChunk);
  }
}

}  // namespace kestrine
