#include "pairs/pair_finder.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <sstream>
#include <vector>

#include "universe/one_way.h"

namespace kestrine {
namespace {

// A stop check that answers true once it has been asked `polls` times.
struct StopAfter {
  int polls;
  int asked = 0;
  bool operator()() { return asked++ >= polls; }
};

struct Universe {
  SectorTable table;
  PairTypeSet selected{};
  std::uint16_t min_capacity = 0;

  explicit Universe(std::uint16_t n) { table.resize(n); }
  // The sector's own line: loaded, with warps to each neighbour.
  Universe& line(std::uint16_t s, std::vector<std::uint16_t> to) {
    table.sector(s).set_loaded(true);
    for (std::uint16_t n : to) {
      table.add_warp(s, WarpLink{n, false});
    }
    return *this;
  }
  Universe& port(std::uint16_t s, std::uint8_t port_class, std::uint16_t f = 3000,
                 std::uint16_t o = 3000, std::uint16_t e = 3000) {
    table.sector(s).set_port(PortRecord{port_class, f, o, e});
    return *this;
  }
  Universe& type(PairType t) {
    selected[static_cast<std::size_t>(t)] = true;
    return *this;
  }
  std::vector<PortPair> find(
      const StopCheck& stop = [] { return false; }, std::string* console = nullptr,
      const FoundPairs& found = {}, const PortPair** data = nullptr) {
    std::ostringstream none;
    ProgressCounter discard(none);
    mark_one_way_warps(table, discard);
    std::ostringstream out;
    ProgressCounter progress(out);
    PairList pairs;
    find_pairs(table, selected, min_capacity, pairs, progress, stop, found);
    if (console) *console = out.str();
    if (data) *data = pairs.pairs().data();
    return pairs.pairs();
  }
};

using Pairs = std::vector<PortPair>;

TEST(PairFinder, MinimumCapacityIsStrict) {
  for (auto [minimum, found] : {std::pair{0, 1u}, {2999, 1u}, {3000, 0u}}) {
    Universe u(10);
    u.line(3, {7})
        .line(7, {3})
        .port(3, PortClass::BBS)
        .port(7, PortClass::SSB)
        .type(PairType::BBS_SSB);
    u.min_capacity = static_cast<std::uint16_t>(minimum);
    EXPECT_EQ(u.find().size(), found) << minimum;
  }
}

TEST(PairFinder, MinimumAppliesToEachSelectedTypeApart) {
  // 1 has too little Organics for BBS_SSB, which tests it, but not for
  // BxS_SxB, which does not; 3 and 4 pass neither at the minimum.
  for (auto [minimum, found] : {std::pair{0, 2u}, {100, 1u}}) {
    Universe u(10);
    u.line(1, {2}).line(2, {1}).line(3, {4}).line(4, {3});
    u.port(1, PortClass::BBS, 3000, 50).port(2, PortClass::SSB);
    u.port(3, PortClass::BSS, 3000, 3000, 100).port(4, PortClass::SBB);
    u.type(PairType::BBS_SSB).type(PairType::BxS_SxB);
    u.min_capacity = static_cast<std::uint16_t>(minimum);
    EXPECT_EQ(u.find().size(), found) << minimum;
  }
}

TEST(PairFinder, OnlyTwoWayWarpsToCharted) {
  // 1 -> 2 is one-way; 3's partner 4 has a port but no line of its own.
  Universe u(10);
  u.line(1, {2}).line(2, {5}).line(3, {4}).line(5, {});
  u.port(1, PortClass::BBS).port(2, PortClass::SBB).port(3, PortClass::BBS).port(4, PortClass::SBB);
  u.type(PairType::BxS_SxB);
  EXPECT_EQ(u.find(), Pairs{});
}

TEST(PairFinder, OnePairPerMatchingWarpInOrderFound) {
  Universe u(20);
  // 5 lists 9 twice and 2; all buy Equipment and find each other from both ends.
  u.line(5, {9, 9, 2}).line(9, {5}).line(2, {5}).line(12, {12});
  u.port(5, PortClass::BSB)
      .port(9, PortClass::SBB)
      .port(2, PortClass::BBB)
      .port(12, PortClass::SSB);
  u.type(PairType::xxB_xxB).type(PairType::BSx_SBx);
  EXPECT_EQ(u.find(), (Pairs{{2, 5}, {5, 9}, {12, 12}}));
}

TEST(PairFinder, PartnerMustMatchTheType) {
  Universe u(10);
  u.line(1, {2})
      .line(2, {1})
      .port(1, PortClass::BBS)
      .port(2, PortClass::SBB)
      .type(PairType::BBS_SSB);
  EXPECT_EQ(u.find(), Pairs{});
  u.type(PairType::BxS_SxB);
  EXPECT_EQ(u.find(), (Pairs{{1, 2}}));
}

TEST(PairFinder, ProgressAndStop) {
  auto universe = [] {
    Universe u(1020);
    for (std::uint16_t s = 1; s < 1020; s += 2) {
      u.line(s, {static_cast<std::uint16_t>(s + 1)}).line(static_cast<std::uint16_t>(s + 1), {s});
      u.port(s, PortClass::BBS).port(static_cast<std::uint16_t>(s + 1), PortClass::SSB);
    }
    return u.type(PairType::xBS_xSB);
  };
  std::string console;
  EXPECT_EQ(universe().find([] { return false; }, &console).size(), 510u);
  std::string expected;
  for (int s = 50; s <= 1000; s += 50)
    expected += "\b\b\b\b\b" +
                std::string(s < 100    ? "   "
                            : s < 1000 ? "  "
                                       : " ") +
                std::to_string(s);
  EXPECT_EQ(console, expected + "\b\b\b\b\b 1020");
  // No stop check at all: the same pairs and the same progress.
  std::string unstoppable;
  EXPECT_EQ(universe().find(StopCheck{}, &unstoppable), universe().find());
  EXPECT_EQ(unstoppable, console);

  // Asked before each sector, after its progress: a stop at the 101st question
  // keeps the pairs of primaries 1 to 100 and shows 100 last.
  StopAfter stop{100};
  const auto stopped = universe().find(std::ref(stop), &console);
  EXPECT_EQ(stopped.size(), 50u);
  EXPECT_EQ(stopped.back(), (PortPair{99, 100}));
  EXPECT_EQ(stop.asked, 101);
  EXPECT_TRUE(console.ends_with("\b\b\b\b\b  100"));

  EXPECT_EQ(universe().find(StopAfter{0}).size(), 0u);
}

// Told of the list as the progress is shown, before the sector shown is
// examined, where the pairs lie from the first on.
TEST(PairFinder, FoundIsToldOfTheListInPlaceAsItGrows) {
  Universe u(1020);
  for (std::uint16_t s = 1; s < 1020; s += 2) {
    u.line(s, {static_cast<std::uint16_t>(s + 1)}).line(static_cast<std::uint16_t>(s + 1), {s});
    u.port(s, PortClass::BBS).port(static_cast<std::uint16_t>(s + 1), PortClass::SSB);
  }
  u.type(PairType::xBS_xSB);
  std::vector<std::size_t> counts;
  std::vector<const PortPair*> places;
  const PortPair* data = nullptr;
  const Pairs all = u.find([] { return false; }, nullptr,
                           [&](std::span<const PortPair> so_far) {
                             counts.push_back(so_far.size());
                             places.push_back(so_far.data());
                           },
                           &data);
  std::vector<std::size_t> expected;  // a pair for every two sectors before the one shown
  for (std::size_t s = 50; s <= 1000; s += 50) expected.push_back(s / 2);
  expected.push_back(1020 / 2);
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(places, std::vector<const PortPair*>(expected.size(), data));
  EXPECT_EQ(all.size(), 510u);
}

TEST(PairFinder, HeldOnceFromWhicheverEndFoundIt) {
  // 2 takes 1 but not the other way round (the type is one-sided), so the pair
  // is new when 2 is the primary. 3 and 4 take each other: held from 3 only.
  Universe u(10);
  u.line(1, {2}).line(2, {1, 1}).line(3, {4, 4}).line(4, {3, 3});
  u.port(1, PortClass::SSB).port(2, PortClass::BBS).port(3, PortClass::BBB).port(4, PortClass::SSB);
  u.type(PairType::BBS_SSB).type(PairType::xxB_xxB);
  EXPECT_EQ(u.find(), (Pairs{{2, 1}, {3, 4}}));
}

TEST(PairRules, MasksAgreeWithTheTypeTests) {
  // The masks come from a table by class, with the quantities tested after:
  // each bit must be what the type's own test says, for every class byte.
  PairTypeSet selected{};
  selected.fill(true);
  selected[static_cast<std::size_t>(PairType::BSx_SBx)] = false;
  const std::uint16_t levels[] = {0, 99, 100, 101};
  for (const std::uint16_t minimum : {0, 100}) {
    const PairRules rules(selected, minimum);
    for (unsigned c = 0; c < 256; ++c) {
      for (const std::uint16_t f : levels) {
        for (const std::uint16_t o : levels) {
          for (const std::uint16_t e : levels) {
            const PortRecord port{static_cast<std::uint8_t>(c), f, o, e};
            Sector sector;
            sector.set_port(port);
            EXPECT_EQ(rules.masks(sector).primary | rules.masks(sector).partner, 0);
            sector.set_loaded(true);
            const TypeMasks masks = rules.masks(sector);
            for (std::size_t t = 0; t < kPairTypeCount; ++t) {
              const auto type = static_cast<PairType>(t);
              const bool on = selected[t];
              EXPECT_EQ((masks.primary >> t) & 1u,
                        on && passes(type, PairSide::Primary, port, minimum));
              EXPECT_EQ((masks.partner >> t) & 1u,
                        on && passes(type, PairSide::Partner, port, minimum));
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrine
