#include "universe/one_way.h"

#include <gtest/gtest.h>

#include <span>
#include <sstream>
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

// A table of n sectors with these warps, each sector's in one list, marked;
// the console text of the pass in `console`.
SectorTable marked(std::uint16_t n, const std::vector<std::vector<std::uint16_t>>& warps,
                   std::string* console = nullptr, unsigned block_bits = SectorTable::kBlockBits) {
  SectorTable table(block_bits);
  table.resize(n);
  for (std::size_t s = 1; s < warps.size(); ++s) {
    std::vector<WarpLink> links;
    for (const std::uint16_t neighbour : warps[s]) links.push_back(WarpLink{neighbour, false});
    table.add_warps(static_cast<std::uint16_t>(s), links);
  }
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

TEST(OneWay, Progress) {
  std::string console;
  marked(120, {}, &console);
  EXPECT_EQ(console, "\b\b\b\b\b   50\b\b\b\b\b  100\b\b\b\b\b  120");
}

}  // namespace
}  // namespace kestrine
