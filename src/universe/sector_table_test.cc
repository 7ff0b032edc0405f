#include "universe/sector_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kestrine {
namespace {

using Lists = std::vector<std::vector<std::uint16_t>>;  // by sector number

// Every sector's warps as the model has them, and no two lists in the same storage.
void expect_lists(const SectorTable& table, const Lists& model) {
  std::vector<std::span<const WarpLink>> held;
  for (std::uint16_t s = 1; s <= table.size(); ++s) {
    std::vector<std::uint16_t> numbers;
    for (const WarpLink& link : table.warps(s)) numbers.push_back(link.neighbour);
    ASSERT_EQ(numbers, model[s]) << "sector " << s;
    if (!table.warps(s).empty()) held.push_back(table.warps(s));
  }
  std::sort(held.begin(), held.end(),
            [](const auto& a, const auto& b) { return std::less<>()(a.data(), b.data()); });
  for (std::size_t i = 1; i < held.size(); ++i) {
    ASSERT_FALSE(std::less<>()(held[i].data(), held[i - 1].data() + held[i - 1].size()));
  }
}

TEST(SectorTable, WarpsAddedInAnyOrderStayInOrder) {
  SectorTable table;
  table.resize(5);
  for (auto [s, n] : {std::pair{1, 2}, {2, 1}, {1, 3}, {3, 3}, {2, 4}, {1, 5}}) {
    table.add_warp(static_cast<std::uint16_t>(s), WarpLink{static_cast<std::uint16_t>(n), false});
  }
  expect_lists(table, {{}, {2, 3, 5}, {1, 4}, {3}, {}, {}});
  EXPECT_TRUE(table.has_warp(2, 4));
  EXPECT_FALSE(table.has_warp(4, 2));
  table.resize(5);
  EXPECT_TRUE(table.warps(1).empty());
}

// Blocks of four warps: lists that fill a block, run past its end, come apart
// (a sector gets warps after another sector did) and outgrow a block many times,
// added whole or put into room asked for first.
TEST(SectorTable, ListsStayWholeAcrossBlocks) {
  constexpr std::uint16_t kSectors = 8;
  SectorTable table(2);
  table.resize(kSectors);
  Lists model(kSectors + 1);
  std::uint16_t next_neighbour = 1;
  for (unsigned i = 0; i < 400; ++i) {
    const auto s = static_cast<std::uint16_t>(1 + (i * 7 + i / 5) % kSectors);
    const std::size_t count = i % 37 == 0 ? 10 : i % 4;
    std::vector<WarpLink> links;
    for (std::size_t j = 0; j < count; ++j) {
      links.push_back(WarpLink{next_neighbour, false});
      model[s].push_back(next_neighbour);
      next_neighbour = static_cast<std::uint16_t>(next_neighbour % 1000 + 1);
    }
    if (i % 3 == 2) {
      // Room asked for, and some of it (or none) used: what is not used is not
      // in any list, even where asking for it moved the list.
      WarpLink* const room = table.warp_room(s, count + i % 5);
      std::copy(links.begin(), links.end(), room);
      table.keep_warps(s, count);
    } else if (count == 1) {
      table.add_warp(s, links[0]);
    } else {
      table.add_warps(s, links);
    }
    expect_lists(table, model);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(model[1].size(), 4u * 20);  // a list many blocks long
  table.resize(kSectors);
  expect_lists(table, Lists(kSectors + 1));
}

TEST(SectorTable, RoomNotUsedLeavesTheListsWhole) {
  // Blocks of four warps. Room for sector 2 starts a new block, and room for
  // sector 3 moves its list there; neither is used, and sector 1's list, the
  // last one added to, still grows whole.
  SectorTable table(2);
  table.resize(3);
  table.add_warp(3, WarpLink{1, false});
  table.add_warp(1, WarpLink{2, false});
  table.warp_room(2, 4);
  table.keep_warps(2, 0);
  table.add_warp(1, WarpLink{3, false});
  table.warp_room(3, 2);
  table.keep_warps(3, 0);
  table.add_warp(1, WarpLink{2, false});
  expect_lists(table, {{}, {2, 3, 2}, {}, {1}});
}

// A table sized again holds only new, empty sectors and keeps nothing of the
// old storage: warps added afterwards stay whole while the memory the old
// blocks held is handed out and written again.
TEST(SectorTable, ResizedAgainStartsAfresh) {
  SectorTable table(2);
  table.resize(6);
  for (std::uint16_t s = 1; s <= 6; ++s) {
    table.add_warps(s, std::vector<WarpLink>(s * 3u, WarpLink{s, true}));
    table.sector(s).set_loaded(true);
    table.sector(s).set_port({PortClass::BBS, s, s, s});
  }
  for (const std::uint16_t count : {std::uint16_t{9}, std::uint16_t{3}}) {
    table.resize(count);
    ASSERT_EQ(table.size(), count);
    for (std::uint16_t s = 1; s <= count; ++s) {
      EXPECT_EQ(table.sector(s), Sector()) << "sector " << s;
      EXPECT_TRUE(table.warps(s).empty()) << "sector " << s;
    }
    Lists model(count + 1u);
    for (std::uint16_t s = 1; s <= count; ++s) {
      for (std::uint16_t n = 1; n <= 2 * s + 3; ++n) {
        table.add_warp(s, WarpLink{n, false});
        model[s].push_back(n);
      }
    }
    std::vector<std::vector<unsigned char>> scribbles;
    for (std::size_t size = 4; size <= 4096; size += 4) scribbles.emplace_back(size, 0xEE);
    expect_lists(table, model);
    if (HasFatalFailure()) return;
  }
}

// Lists put in place apart from the table, in blocks of four warps, and
// adopted where they were written: a sector that has warps gets the list's
// copied after them, and warps added later, to adopted lists or the table's
// own, go elsewhere and write over no list.
TEST(SectorTable, AdoptedListsStayWhereTheyWereWritten) {
  SectorTable table(2);
  table.resize(6);
  table.add_warp(1, WarpLink{1, false});  // with room after it in its block
  table.add_warp(2, WarpLink{2, false});
  Lists model = {{}, {1}, {2}, {}, {}, {}, {}};
  WarpBlocks blocks(table);
  struct Written {
    std::uint16_t sector;
    std::vector<std::uint16_t> warps;
    const WarpLink* at = nullptr;
    std::uint32_t first = 0;
  };
  std::vector<Written> written = {
      {3, {1, 2, 3}}, {4, {}}, {5, {6, 5, 4, 3, 2, 1, 1, 2, 3, 4}}, {2, {5, 6}}, {6, {4}}};
  for (Written& w : written) {
    WarpLink* const room = blocks.room(w.warps.size() + 2);
    for (std::size_t i = 0; i < w.warps.size(); ++i) room[i] = WarpLink{w.warps[i], false};
    w.at = room;
    w.first = blocks.keep(w.warps.size());
  }
  // Nothing comes between the adoptions, so the blocks keep their order.
  std::optional<std::uint32_t> start;
  std::uint32_t next = 0;
  for (WarpAllocation& allocation : blocks.hand_over()) {
    const std::size_t warps = allocation.blocks() << 2;
    const std::uint32_t at = table.adopt_warps(std::move(allocation));
    if (!start) start = next = at;
    EXPECT_EQ(at, next);
    next = at + static_cast<std::uint32_t>(warps);
  }
  ASSERT_TRUE(start);
  for (const Written& w : written) {
    if (w.warps.empty()) continue;
    table.adopt_list(w.sector, *start + w.first, static_cast<std::uint32_t>(w.warps.size()));
    model[w.sector].insert(model[w.sector].end(), w.warps.begin(), w.warps.end());
    if (w.sector != 2) {
      EXPECT_EQ(table.warps(w.sector).data(), w.at) << w.sector;
    }
  }
  expect_lists(table, model);
  for (auto [s, n] : {std::pair{6, 9}, {1, 7}, {3, 8}, {4, 1}, {1, 2}, {5, 3}}) {
    table.add_warp(static_cast<std::uint16_t>(s), WarpLink{static_cast<std::uint16_t>(n), false});
    model[s].push_back(static_cast<std::uint16_t>(n));
    expect_lists(table, model);
    if (HasFatalFailure()) return;
  }
  expect_lists(SectorTable(table), model);
}

TEST(SectorTable, CopiesAreSeparate) {
  SectorTable table(1);
  table.resize(3);
  table.add_warps(1, std::vector<WarpLink>{{2, false}, {3, true}, {1, false}});
  table.add_warp(3, WarpLink{1, false});
  table.sector(2).set_loaded(true);

  SectorTable copy = table;
  copy.add_warp(1, WarpLink{2, false});
  copy.warps(3)[0].one_way = true;
  expect_lists(table, {{}, {2, 3, 1}, {}, {1}});
  expect_lists(copy, {{}, {2, 3, 1, 2}, {}, {1}});
  EXPECT_TRUE(copy.sector(2).is_loaded());
  EXPECT_EQ(copy.warps(1)[1], (WarpLink{3, true}));
  EXPECT_FALSE(table.warps(3)[0].one_way);

  table = copy;
  expect_lists(table, {{}, {2, 3, 1, 2}, {}, {1}});
  EXPECT_TRUE(table.warps(3)[0].one_way);
}

}  // namespace
}  // namespace kestrine
