#include "universe/warp_distances.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace kestrine {
namespace {

using WarpLists = std::vector<std::vector<std::uint16_t>>;  // by sector; [0] unused

SectorTable table_of(std::uint16_t n, const WarpLists& warps) {
  SectorTable table;
  table.resize(n);
  for (std::size_t s = 1; s < warps.size(); ++s) {
    std::vector<WarpLink> links;
    for (const std::uint16_t neighbour : warps[s]) links.push_back(WarpLink{neighbour, false});
    table.add_warps(static_cast<std::uint16_t>(s), links);
  }
  return table;
}

// The distances as a plain queue finds them, one sector at a time.
std::vector<std::uint16_t> by_queue(const WarpLists& warps, std::uint16_t n, std::uint16_t from) {
  std::vector<std::uint16_t> distance(n + 1u, WarpDistances::kUnreached);
  std::deque<std::uint16_t> queue{from};
  distance[from] = 0;
  while (!queue.empty()) {
    const std::uint16_t s = queue.front();
    queue.pop_front();
    if (s >= warps.size()) continue;
    for (const std::uint16_t next : warps[s]) {
      if (distance[next] != WarpDistances::kUnreached) continue;
      distance[next] = static_cast<std::uint16_t>(distance[s] + 1);
      queue.push_back(next);
    }
  }
  return distance;
}

void expect_distances(const WarpLists& warps, std::uint16_t n, std::uint16_t from,
                      const std::vector<std::uint16_t>& expected) {
  const WarpDistances distances(table_of(n, warps), from);
  for (std::uint16_t s = 1; s <= n; ++s) {
    ASSERT_EQ(distances.of(s), expected[s]) << "sector " << s << " from " << from;
  }
}

TEST(WarpDistances, AlongTheWarpsInTheirDirection) {
  constexpr std::uint16_t U = WarpDistances::kUnreached;
  // 1 -> 2 -> 3 one way, 3 <-> 4, 4 -> 5, where 5 has no warps of its own; 6
  // leads to 1 but nothing leads to 6; 7 lists itself.
  const WarpLists warps = {{}, {2}, {3}, {4}, {3, 5}, {}, {1}, {7}};
  expect_distances(warps, 7, 1, {U, 0, 1, 2, 3, 4, U, U});
  expect_distances(warps, 7, 3, {U, U, U, 0, 1, 2, U, U});
  expect_distances(warps, 7, 5, {U, U, U, U, U, 0, U, U});
  expect_distances(warps, 7, 6, {U, 1, 2, 3, 4, 5, 0, U});
  expect_distances(warps, 7, 7, {U, U, U, U, U, U, U, 0});
}

TEST(WarpDistances, AsFarAsALineOfEverySector) {
  // 65535 sectors each leading to the next: the farthest is 65534 warps away.
  WarpLists warps(65536);
  for (unsigned s = 1; s < 65535; ++s) warps[s] = {static_cast<std::uint16_t>(s + 1)};
  const WarpDistances distances(table_of(65535, warps), 1);
  EXPECT_EQ(distances.of(2), 1);
  EXPECT_EQ(distances.of(65535), 65534);
  EXPECT_EQ(WarpDistances(table_of(65535, warps), 65535).of(1), WarpDistances::kUnreached);
}

TEST(WarpDistances, AsAQueueFindsThem) {
  // Random universes, from sparse ones where most rounds are small to dense
  // ones whose rounds are large enough to be taken in sector order; some
  // sectors have no line, some warps are duplicates or lead back.
  std::mt19937 random(34);
  for (const unsigned n : {100u, 1000u, 20000u}) {
    for (const unsigned most_warps : {1u, 2u, 6u}) {
      WarpLists warps(n + 1);
      std::uniform_int_distribution<unsigned> sector(1, n), count(0, most_warps);
      for (unsigned s = 1; s <= n; ++s) {
        if (sector(random) % 10 == 0) continue;  // no line of its own
        for (unsigned k = count(random); k > 0; --k)
          warps[s].push_back(static_cast<std::uint16_t>(sector(random)));
      }
      for (const unsigned from : {1u, n / 2, n}) {
        SCOPED_TRACE(testing::Message() << n << " sectors, up to " << most_warps << " warps");
        const auto f = static_cast<std::uint16_t>(from);
        expect_distances(warps, static_cast<std::uint16_t>(n), f,
                         by_queue(warps, static_cast<std::uint16_t>(n), f));
      }
    }
  }
}

}  // namespace
}  // namespace kestrine
