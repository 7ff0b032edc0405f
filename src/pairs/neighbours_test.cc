#include "pairs/neighbours.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

#include "universe/one_way.h"

namespace kestrine {
namespace {

// A universe of random lines and ports, searched with random types and a
// random minimum.
struct RandomRun {
  SectorTable table;
  PairTypeSet selected{};
  std::uint16_t min_capacity = 0;
  PairList pairs;

  explicit RandomRun(std::mt19937& random) {
    constexpr std::uint16_t kSectors = 20;
    table.resize(kSectors);
    const auto pick = [&random](unsigned below) { return static_cast<unsigned>(random() % below); };
    // Most warps have a warp back, as in the game.
    std::vector<std::vector<WarpLink>> lines(kSectors + 1u);
    for (std::uint16_t s = 1; s <= kSectors; ++s) {
      if (pick(6) != 0) table.sector(s).set_loaded(true);
    }
    for (std::uint16_t s = 1; s <= kSectors; ++s) {
      if (!table.sector(s).is_loaded()) continue;
      for (unsigned k = pick(5); k > 0; --k) {
        const auto n = static_cast<std::uint16_t>(1 + pick(kSectors));
        lines[s].push_back({n, false});
        if (table.sector(n).is_loaded() && pick(4) != 0) lines[n].push_back({s, false});
      }
    }
    for (std::uint16_t s = 1; s <= kSectors; ++s) {
      table.add_warps(s, lines[s]);
      // Some sectors have no port.
      if (pick(5) != 0) {
        const auto quantity = [&pick] { return static_cast<std::uint16_t>(50 * pick(4)); };
        table.sector(s).set_port(
            {static_cast<std::uint8_t>(1 + pick(8)), quantity(), quantity(), quantity()});
      }
    }
    for (bool& on : selected) on = pick(3) == 0;
    min_capacity = static_cast<std::uint16_t>(50 * pick(3));
    std::ostringstream discard;
    ProgressCounter progress(discard);
    mark_one_way_warps(table, progress);
    find_pairs(table, selected, min_capacity, pairs, progress, [] { return false; });
  }

  std::vector<std::string> explain(const PairList& found, std::uint16_t sector) const {
    return explain_neighbours(table, found, selected, min_capacity, sector);
  }
};

// What the search found and what the explanation says must agree: every
// neighbour that the rules pair over a two-way warp is in the report, and every
// pair of the report is such a neighbour. Told nothing was found, the
// explanation names exactly the report's pairs as not found by the search.
TEST(Neighbours, AgreeWithTheSearch) {
  std::mt19937 random(25);
  std::map<std::string, int> reasons;
  for (int universe = 0; universe < 300; ++universe) {
    const RandomRun run(random);
    for (std::uint16_t s = 1; s <= run.table.size(); ++s) {
      SCOPED_TRACE("universe " + std::to_string(universe) + ", sector " + std::to_string(s));
      const std::vector<std::string> lines = run.explain(run.pairs, s);
      const std::vector<std::string> unfound = run.explain(PairList{}, s);
      ASSERT_EQ(lines.size(), unfound.size());
      for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k > 0) ++reasons[lines[k].substr(8, 12)];
        EXPECT_FALSE(lines[k].ends_with(" - not found by the search")) << lines[k];
        if (lines[k].ends_with(" - pair")) {
          EXPECT_EQ(unfound[k], lines[k].substr(0, 5) + " - not found by the search");
        } else {
          EXPECT_EQ(unfound[k], lines[k]);
        }
      }
    }
  }
  // The universes hold every case that a run can meet.
  EXPECT_EQ(reasons.size(), 5u);
}

}  // namespace
}  // namespace kestrine
