#include "pairs/pair_finder.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "universe/one_way.h"

namespace kestrine {
namespace {

// Keys that arrive before a given sector's poll, as a player would type them.
class ScriptedKeyboard final : public platform::Keyboard {
 public:
  // `codes` become waiting once `polls` polls have passed.
  ScriptedKeyboard(int polls, std::deque<int> codes) : polls_(polls), codes_(std::move(codes)) {}
  bool key_waiting() override {
    if (polls_ > 0) {
      --polls_;
      return false;
    }
    return !codes_.empty();
  }
  int read_key() override {
    const int code = codes_.front();
    codes_.pop_front();
    return code;
  }
  void discard_input() override { discarded_ = true; }

  bool discarded_ = false;
  int polls_;
  std::deque<int> codes_;
};

struct Universe {
  SectorTable table;
  Options options;

  explicit Universe(std::uint16_t n) { table.resize(n); }
  // The sector's own line: loaded, with warps to each neighbour.
  Universe& line(std::uint16_t s, std::vector<std::uint16_t> to) {
    table.sector(s).set_loaded(true);
    for (std::uint16_t n : to) {
      table.sector(s).append_outbound(WarpLink{n, false});
      table.sector(n).append_inbound(WarpLink{s, false});
    }
    return *this;
  }
  Universe& port(std::uint16_t s, std::uint8_t port_class, std::uint16_t f = 3000,
                 std::uint16_t o = 3000, std::uint16_t e = 3000) {
    table.sector(s).set_port(PortRecord{port_class, f, o, e});
    return *this;
  }
  Universe& type(PairType t) {
    options.pair_types[static_cast<std::size_t>(t)] = true;
    return *this;
  }
  std::vector<PortPair> find(platform::Keyboard* keyboard = nullptr, std::string* console = nullptr) {
    std::ostringstream none;
    ProgressCounter discard(none);
    mark_one_way_warps(table, discard);
    std::ostringstream out;
    ProgressCounter progress(out);
    PairList pairs;
    ScriptedKeyboard idle(0, {});
    find_pairs(table, options, pairs, progress, keyboard ? *keyboard : idle);
    if (console) *console = out.str();
    return pairs.pairs();
  }
};

using Pairs = std::vector<PortPair>;

TEST(PairTypes, ClassesOfEachSide) {
  // The classes, by letters, that pass each side of each type at minimum capacity 0.
  struct Case {
    PairType type;
    std::string primaries, partners;
  };
  const Case cases[] = {
      {PairType::BBS_SSB, "BBS", "SSB"},
      {PairType::BxS_SxB, "BBS BSS", "SBB SSB"},
      {PairType::xBS_xSB, "BBS SBS", "BSB SSB"},
      {PairType::BSx_SBx, "BSB BSS", "SBB SBS"},
      {PairType::xxB_xxB, "BSB SBB SSB BBB", "BSB SBB SSB BBB"},
      {PairType::xxS_xxS, "BBS SBS BSS SSS", "BBS SBS BSS SSS"},
      {PairType::BBS_BSB, "BBS", "BSB"},
  };
  for (const Case& c : cases) {
    std::string primaries, partners;
    for (std::uint8_t k = 1; k <= PortClass::kLast; ++k) {
      const PortRecord port{k, 0, 0, 0};
      if (passes(c.type, false, port, 0)) primaries += std::string(primaries.empty() ? "" : " ") + std::string(class_letters(k));
      if (passes(c.type, true, port, 0)) partners += std::string(partners.empty() ? "" : " ") + std::string(class_letters(k));
    }
    EXPECT_EQ(primaries, c.primaries) << pair_type_name(c.type);
    EXPECT_EQ(partners, c.partners) << pair_type_name(c.type);
  }
}

TEST(PairTypes, QuantitiesTested) {
  // Each side of a type looks only at its listed products, strictly above the minimum.
  EXPECT_TRUE(passes(PairType::BBS_BSB, false, {PortClass::BBS, 0, 500, 500}, 100));
  EXPECT_TRUE(passes(PairType::BBS_BSB, true, {PortClass::BSB, 0, 200, 200}, 100));
  EXPECT_FALSE(passes(PairType::BBS_BSB, true, {PortClass::BSB, 500, 100, 200}, 100));
  EXPECT_FALSE(passes(PairType::BBS_SSB, false, {PortClass::BBS, 101, 101, 100}, 100));
  EXPECT_TRUE(passes(PairType::BxS_SxB, false, {PortClass::BSS, 101, 0, 101}, 100));
  EXPECT_TRUE(passes(PairType::xBS_xSB, true, {PortClass::SSB, 0, 101, 101}, 100));
  EXPECT_FALSE(passes(PairType::BSx_SBx, true, {PortClass::SBS, 101, 0, 101}, 100));
  EXPECT_TRUE(passes(PairType::xxS_xxS, true, {PortClass::SSS, 0, 0, 101}, 100));
  EXPECT_FALSE(passes(PairType::xxB_xxB, false, {PortClass::BBB, 65535, 65535, 100}, 100));
  EXPECT_TRUE(passes(PairType::xxB_xxB, false, {PortClass::BBB, 0, 0, 0}, 0));
}

TEST(PairFinder, MinimumCapacityIsStrict) {
  for (auto [minimum, found] : {std::pair{0, 1u}, {2999, 1u}, {3000, 0u}}) {
    Universe u(10);
    u.line(3, {7}).line(7, {3}).port(3, PortClass::BBS).port(7, PortClass::SSB).type(PairType::BBS_SSB);
    u.options.min_capacity = static_cast<std::uint16_t>(minimum);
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
  u.port(5, PortClass::BSB).port(9, PortClass::SBB).port(2, PortClass::BBB).port(12, PortClass::SSB);
  u.type(PairType::xxB_xxB).type(PairType::BSx_SBx);
  EXPECT_EQ(u.find(), (Pairs{{2, 5}, {5, 9}, {12, 12}}));
}

TEST(PairFinder, PartnerMustMatchTheType) {
  Universe u(10);
  u.line(1, {2}).line(2, {1}).port(1, PortClass::BBS).port(2, PortClass::SBB).type(PairType::BBS_SSB);
  EXPECT_EQ(u.find(), Pairs{});
  u.type(PairType::BxS_SxB);
  EXPECT_EQ(u.find(), (Pairs{{1, 2}}));
}

TEST(PairFinder, ProgressAndSpaceBar) {
  auto universe = [] {
    Universe u(1020);
    for (std::uint16_t s = 1; s < 1020; s += 2) {
      u.line(s, {static_cast<std::uint16_t>(s + 1)}).line(static_cast<std::uint16_t>(s + 1), {s});
      u.port(s, PortClass::BBS).port(static_cast<std::uint16_t>(s + 1), PortClass::SSB);
    }
    return u.type(PairType::xBS_xSB);
  };
  std::string console;
  EXPECT_EQ(universe().find(nullptr, &console).size(), 510u);
  std::string expected;
  for (int s = 50; s <= 1000; s += 50) expected += "\b\b\b\b\b" + std::string(s < 100 ? "   " : s < 1000 ? "  " : " ") + std::to_string(s);
  EXPECT_EQ(console, expected + "\b\b\b\b\b 1020");

  // Other keys are swallowed; a space stops before sector 101 is examined.
  ScriptedKeyboard keys(100, {'x', 27, '[', 'A', ' ', 'y'});
  const auto stopped = universe().find(&keys, &console);
  EXPECT_EQ(stopped.size(), 50u);
  EXPECT_EQ(stopped.back(), (PortPair{99, 100}));
  EXPECT_TRUE(keys.discarded_);
  EXPECT_EQ(keys.codes_, std::deque<int>{'y'});
  EXPECT_TRUE(console.ends_with("\b\b\b\b\b  100"));

  ScriptedKeyboard early(0, {' '});
  EXPECT_EQ(universe().find(&early).size(), 0u);
}

TEST(PairList, HeldOnceInEitherOrder) {
  PairList list;
  list.add_pair({4, 9});
  list.add_pair({9, 4});
  list.add_pair({4, 9});
  list.add_pair({9, 9});
  list.add_pair({1, 65535});
  EXPECT_EQ(list.pairs(), (Pairs{{4, 9}, {9, 9}, {1, 65535}}));
}

}  // namespace
}  // namespace kestrine
