#include "pairs/nearest_first.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace kestrine {
namespace {

PairList list_of(const std::vector<PortPair>& pairs) {
  PairList list;
  for (const PortPair& pair : pairs) list.add_pair(pair);
  return list;
}

// A ring of n sectors, each with a warp to the next only, and sector n + 1 to
// n + 3 with no warps at all.
SectorTable ring(std::uint16_t n) {
  SectorTable table;
  table.resize(static_cast<std::uint16_t>(n + 3));
  for (std::uint16_t s = 1; s <= n; ++s) {
    table.add_warp(s, WarpLink{static_cast<std::uint16_t>(s % n + 1), true});
  }
  return table;
}

TEST(NearestFirst, StableByDistanceWithTheUnreachedLast) {
  const SectorTable table = ring(10);
  // From sector 3: 3 is at 0, 4 at 1, ..., 2 at 9; 11 to 13 are unreached.
  PairList pairs = list_of({{11, 12}, {1, 9}, {6, 5}, {2, 3}, {13, 11}, {4, 12}, {5, 8}, {7, 7}});
  NearestFirst nearest(table, 3);
  EXPECT_EQ(nearest.order(pairs), "Nearest pair to sector 3: 2 and 3, 0 warps away.");
  EXPECT_EQ(
      pairs.pairs(),
      (std::vector<PortPair>{{2, 3}, {4, 12}, {6, 5}, {5, 8}, {7, 7}, {1, 9}, {11, 12}, {13, 11}}));
  EXPECT_EQ(pair_distance(nearest.distances(), {4, 12}), 1);
  EXPECT_EQ(pair_distance(nearest.distances(), {1, 9}), 6);
  EXPECT_EQ(pair_distance(nearest.distances(), {13, 11}), WarpDistances::kUnreached);
}

TEST(NearestFirst, ConsoleLines) {
  const SectorTable table = ring(10);
  struct Case {
    std::uint16_t sector;
    std::vector<PortPair> pairs;
    std::string line;
  };
  const Case cases[] = {
      {3, {{5, 6}, {4, 9}}, "Nearest pair to sector 3: 4 and 9, 1 warp away."},
      {3, {{6, 5}}, "Nearest pair to sector 3: 6 and 5, 2 warps away."},
      {3, {{11, 12}}, "No pair can be reached from sector 3."},
      {3, {}, "No pair can be reached from sector 3."},
      {12, {{1, 2}}, "No pair can be reached from sector 12."},
      {14, {{5, 6}, {4, 9}}, "Sector 14 is outside the universe."},
      {65535, {}, "Sector 65535 is outside the universe."},
  };
  for (const Case& c : cases) {
    PairList pairs = list_of(c.pairs);
    NearestFirst nearest(table, c.sector);
    EXPECT_EQ(nearest.order(pairs), c.line);
    // From outside the universe the order stays, and no pair has a distance.
    if (c.sector > table.size()) {
      EXPECT_EQ(pairs.pairs(), c.pairs);
      for (const PortPair& pair : c.pairs)
        EXPECT_EQ(pair_distance(nearest.distances(), pair), WarpDistances::kUnreached);
    }
  }
}

// Random one-way warps over n sectors, two from each sector but every
// seventh, which has none: some sectors are out of reach.
SectorTable random_warps(std::uint16_t n, std::mt19937& random) {
  SectorTable table;
  table.resize(n);
  std::uniform_int_distribution<unsigned> sector(1, n);
  for (std::uint16_t s = 1; s <= n; ++s) {
    if (s % 7 == 0) continue;
    for (int k = 0; k < 2; ++k)
      table.add_warp(s, WarpLink{static_cast<std::uint16_t>(sector(random)), true});
  }
  return table;
}

std::vector<PortPair> random_pairs(std::uint16_t n, std::size_t count, std::mt19937& random) {
  std::uniform_int_distribution<unsigned> sector(1, n);
  std::vector<PortPair> pairs;
  for (std::size_t k = 0; k < count; ++k) {
    pairs.push_back(
        {static_cast<std::uint16_t>(sector(random)), static_cast<std::uint16_t>(sector(random))});
  }
  return pairs;
}

// On a large universe the distances of the pairs are looked up while the
// search finds them: the same order as that found once it has ended.
TEST(NearestFirst, PairsFollowedAsFoundTakeTheSameOrder) {
  std::mt19937 random(35);
  constexpr std::uint16_t n = 20000;
  const SectorTable table = random_warps(n, random);
  const std::vector<PortPair> found = random_pairs(n, 60000, random);
  for (const std::size_t stopped_at : {found.size(), std::size_t{12345}, std::size_t{0}}) {
    SCOPED_TRACE(stopped_at);
    const std::vector<PortPair> so_far(found.begin(), found.begin() + stopped_at);
    PairList at_end = list_of(so_far);
    NearestFirst ordered_at_end(table, 1);
    const std::string line = ordered_at_end.order(at_end);

    // As find_pairs tells them: every so often, all found so far, in place.
    PairList followed;
    followed.reserve(found.size());
    NearestFirst nearest(table, 1);
    const FoundPairs tell = nearest.found();
    if (processors() > 1) {
      EXPECT_TRUE(tell);
    }
    for (std::size_t k = 0; k < stopped_at; ++k) {
      if (tell && k % 50 == 0) tell(followed.pairs());
      followed.add_pair(so_far[k]);
    }
    EXPECT_EQ(nearest.order(followed), line);
    EXPECT_EQ(followed.pairs(), at_end.pairs());
  }
}

TEST(NearestFirst, AsAStableSortOrdersThem) {
  // Many pairs over a universe of random one-way warps, where some sectors
  // are out of reach: the same order as a stable sort by distance.
  std::mt19937 random(34);
  constexpr std::uint16_t n = 3000;
  const SectorTable table = random_warps(n, random);
  std::vector<PortPair> found = random_pairs(n, 20000, random);
  PairList pairs = list_of(found);
  NearestFirst nearest(table, 1);
  nearest.order(pairs);
  std::stable_sort(found.begin(), found.end(), [&nearest](const PortPair& a, const PortPair& b) {
    return pair_distance(nearest.distances(), a) < pair_distance(nearest.distances(), b);
  });
  EXPECT_EQ(pairs.pairs(), found);
  EXPECT_EQ(pair_distance(nearest.distances(), found.back()), WarpDistances::kUnreached);
}

}  // namespace
}  // namespace kestrine
