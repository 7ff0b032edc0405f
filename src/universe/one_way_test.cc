#include "universe/one_way.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <random>
#include <span>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace kestrine {
namespace {

std::vector<bool> one_way_flags(std::span<const WarpLink> links) {
  std::vector<bool> flags;
  for (const WarpLink& link : links) flags.push_back(link.one_way);
  return flags;
}

using WarpLists = std::vector<std::vector<std::uint16_t>>;

// A table of n sectors with these warps, each sector's in one list, every
// flag set to `flags_before`.
SectorTable unmarked(std::uint16_t n, const WarpLists& warps, unsigned block_bits,
                     bool flags_before) {
  SectorTable table(block_bits);
  table.resize(n);
  for (std::size_t s = 1; s < warps.size(); ++s) {
    std::vector<WarpLink> links;
    for (const std::uint16_t neighbour : warps[s])
      links.push_back(WarpLink{neighbour, flags_before});
    table.add_warps(static_cast<std::uint16_t>(s), links);
  }
  return table;
}

// A table of n sectors with these warps, each sector's in one list, marked;
// the console text of the pass in `console`.
SectorTable marked(std::uint16_t n, const WarpLists& warps, std::string* console = nullptr,
                   unsigned block_bits = SectorTable::kBlockBits) {
  SectorTable table = unmarked(n, warps, block_bits, false);
  std::ostringstream out;
  ProgressCounter progress(out);
  mark_one_way_warps(table, progress);
  if (console != nullptr) *console = out.str();
  return table;
}

TEST(OneWay, WarpsWithoutAWarpBack) {
  // 3 -> 4 has no warp back; 5 -> 7 twice and 7 -> 5 are two-way; so is 9 -> 9.
  const SectorTable t = marked(10, {{}, {}, {}, {4, 5}, {}, {3, 7, 7}, {}, {5}, {}, {9}, {2}});
  EXPECT_EQ(one_way_flags(t.warps(3)), (std::vector<bool>{true, false}));
  EXPECT_EQ(one_way_flags(t.warps(5)), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(one_way_flags(t.warps(7)), (std::vector<bool>{false}));
  EXPECT_EQ(one_way_flags(t.warps(9)), (std::vector<bool>{false}));
  EXPECT_EQ(one_way_flags(t.warps(10)), (std::vector<bool>{true}));
}

TEST(OneWay, FlagsAlreadySetAreWorkedOutAgain) {
  SectorTable table;
  table.resize(2);
  table.add_warp(1, WarpLink{2, true});
  table.add_warp(2, WarpLink{1, true});
  std::ostringstream out;
  ProgressCounter progress(out);
  mark_one_way_warps(table, progress);
  EXPECT_FALSE(table.warps(1)[0].one_way);
  EXPECT_FALSE(table.warps(2)[0].one_way);
}

// Enough warps for many batches of lookups, with lists missing, warps to the
// sector itself, repeated warps, and a sector with more warps down than a
// batch holds; in blocks of the usual size, of one warp and of four, so that many
// short lists end where their storage does.
TEST(OneWay, FlagsOfALargerUniverse) {
  constexpr unsigned kSectors = 300;
  std::vector<std::vector<std::uint16_t>> warps(kSectors + 1);
  for (unsigned s = 1; s <= kSectors; ++s) {
    if (s % 13 == 0) continue;
    std::vector<std::uint16_t>& list = warps[s];
    list.push_back(static_cast<std::uint16_t>(s % kSectors + 1));
    list.push_back(static_cast<std::uint16_t>((s * 31) % kSectors + 1));
    if (s % 5 == 0) list.push_back(static_cast<std::uint16_t>(s));
    if (s % 11 == 0) list.push_back(static_cast<std::uint16_t>(s % kSectors + 1));
  }
  for (std::uint16_t n = 1; n <= 150; ++n) warps[kSectors - 1].push_back(n);
  for (const unsigned block_bits : {SectorTable::kBlockBits, 0u, 2u}) {
    const SectorTable t = marked(kSectors, warps, nullptr, block_bits);
    for (std::uint16_t s = 1; s <= kSectors; ++s) {
      for (const WarpLink& link : t.warps(s)) {
        EXPECT_EQ(link.one_way, !t.has_warp(link.neighbour, s))
            << s << " -> " << link.neighbour << ", blocks of " << (1u << block_bits);
      }
    }
  }
}

// Sectors 1 to n, each with a few warps: mostly to nearby sectors, some to any
// sector, some repeated or to the sector itself; some sectors have none.
WarpLists generated_warps(unsigned n, unsigned seed) {
  std::mt19937 random(seed);
  const auto below = [&random](unsigned bound) { return static_cast<unsigned>(random() % bound); };
  WarpLists warps(n + 1);
  for (unsigned s = 1; s <= n; ++s) {
    if (below(17) == 0) continue;
    const unsigned count = 1 + below(below(9) == 0 ? 14 : 6);
    for (unsigned i = 0; i < count; ++i) {
      unsigned to = below(3) == 0 ? 1 + below(n) : (s + n - 5 + below(11)) % n + 1;
      if (below(23) == 0) to = s;
      if (i > 0 && below(19) == 0) to = warps[s].back();
      warps[s].push_back(static_cast<std::uint16_t>(to));
    }
  }
  return warps;
}

// The pass shared among threads gives every flag and every byte of the
// progress as the single pass does: on small tables forced through several
// threads with chunks of a few sectors, so that chunk ends fall everywhere.
TEST(OneWay, ChunkedPassAsTheSinglePass) {
  WarpLists long_lists(41);
  for (std::uint16_t n = 1; n <= 40; ++n) long_lists[20].push_back(n);   // longer than blocks of 4
  for (std::uint16_t n = 31; n >= 22; --n) long_lists[21].push_back(n);  // longer than 8, all up
  for (std::uint16_t s = 22; s <= 40; s += 2) long_lists[s] = {20, 21, 21};
  long_lists[1] = {20, 1, 1};
  struct Case {
    const char* name;
    std::uint16_t sectors;
    WarpLists warps;
  };
  const std::vector<Case> cases = {
      {"one-way up and down, repeated, to itself",
       12,
       {{}, {2, 5}, {1, 1, 3}, {3, 3}, {}, {1, 12}, {}, {6}, {8, 8, 2}, {}, {}, {}, {5, 11}}},
      {"no lists at all", 9, {}},
      {"lists missing at both ends", 10, {{}, {}, {}, {4, 7}, {3}, {}, {}, {3, 4}}},
      {"lists longer than 8 and than a block", 40, long_lists},
      {"generated", 700, generated_warps(700, 1)},
  };
  for (const Case& c : cases) {
    for (const unsigned block_bits : {SectorTable::kBlockBits, 2u}) {
      for (const bool flags_before : {false, true}) {
        SectorTable expected = unmarked(c.sectors, c.warps, block_bits, flags_before);
        std::ostringstream expected_console;
        ProgressCounter expected_progress(expected_console);
        mark_one_way_warps_in_one_pass(expected, expected_progress);
        for (const unsigned threads : {1u, 2u, 4u, kMostOneWayThreads}) {
          for (const unsigned chunk : {1u, 3u, 7u, 64u, 5000u}) {
            SectorTable table = unmarked(c.sectors, c.warps, block_bits, flags_before);
            std::ostringstream console;
            ProgressCounter progress(console);
            mark_one_way_warps_in_chunks(table, progress, threads, chunk);
            const std::string where =
                std::string(c.name) + ", blocks of " + std::to_string(1u << block_bits) + ", " +
                std::to_string(threads) + " threads, chunks of " + std::to_string(chunk);
            EXPECT_EQ(console.str(), expected_console.str()) << where;
            for (std::uint16_t s = 1; s <= c.sectors; ++s) {
              EXPECT_EQ(one_way_flags(table.warps(s)), one_way_flags(expected.warps(s)))
                  << "sector " << s << ", " << where;
            }
          }
        }
      }
    }
  }
}

// A universe large enough for the threads where the processors allow them.
TEST(OneWay, LargeUniverseAsTheSinglePass) {
  constexpr std::uint16_t kSectors = 45000;
  static_assert(kSectors >= kOneWayThreadsFrom);
  const WarpLists warps = generated_warps(kSectors, 7);
  SectorTable expected = unmarked(kSectors, warps, SectorTable::kBlockBits, true);
  std::ostringstream discard;
  ProgressCounter progress(discard);
  mark_one_way_warps_in_one_pass(expected, progress);
  SectorTable table = unmarked(kSectors, warps, SectorTable::kBlockBits, true);
  mark_one_way_warps(table, progress);
  for (std::uint16_t s = 1; s <= kSectors; ++s)
    ASSERT_EQ(one_way_flags(table.warps(s)), one_way_flags(expected.warps(s))) << s;
}

// Takes this many characters, then fails.
class FailingAfter : public std::streambuf {
 public:
  explicit FailingAfter(int room) : room_(room) {}

 protected:
  int_type overflow(int_type c) override { return room_-- > 0 ? c : traits_type::eof(); }

 private:
  int room_;
};

// What the caller meets while the other threads work (here a console that
// fails) stops them before it leaves, so that none outlives the table.
TEST(OneWay, ChunkedPassStopsTheThreadsOnAFault) {
  const WarpLists warps = generated_warps(3000, 3);
  for (const int room : {0, 100, 550}) {
    SectorTable table = unmarked(3000, warps, SectorTable::kBlockBits, false);
    FailingAfter failing(room);
    std::ostream console(&failing);
    console.exceptions(std::ios::badbit);
    ProgressCounter progress(console);
    EXPECT_THROW(mark_one_way_warps_in_chunks(table, progress, 4, 16), std::ios::failure) << room;
  }
}

TEST(OneWay, Progress) {
  std::string console;
  marked(120, {}, &console);
  EXPECT_EQ(console, "\b\b\b\b\b   50\b\b\b\b\b  100\b\b\b\b\b  120");
}

}  // namespace
}  // namespace kestrine
