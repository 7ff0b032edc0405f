#include "pairs/pair_finder.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/diagnostics.h"

namespace kestrine {
namespace {

constexpr int kSpaceBar = 32;

// What a pair type asks of each side: a letter per product (B buys, S sells, x
// either) and which quantities must exceed the minimum capacity.
struct PairRule {
  std::string_view primary;
  std::string_view partner;
  std::array<bool, 3> tested;  // Fuel Ore, Organics, Equipment
};

constexpr std::array<PairRule, kPairTypeCount> kRules = {{
    {"BBS", "SSB", {true, true, true}},    // BBS_SSB
    {"BxS", "SxB", {true, false, true}},   // BxS_SxB
    {"xBS", "xSB", {false, true, true}},   // xBS_xSB
    {"BSx", "SBx", {true, true, false}},   // BSx_SBx
    {"xxB", "xxB", {false, false, true}},  // xxB_xxB
    {"xxS", "xxS", {false, false, true}},  // xxS_xxS
    {"BBS", "BSB", {false, true, true}},   // BBS_BSB: Fuel Ore bought by both, not tested
}};

constexpr std::array<Product, 3> kProducts = {Product::FuelOre, Product::Organics,
                                              Product::Equipment};

bool stop_requested(platform::Keyboard& keyboard) {
  while (keyboard.key_waiting()) {
    if (keyboard.read_key() == kSpaceBar) {
      keyboard.discard_input();
      return true;
    }
  }
  return false;
}

bool usable(const Sector& sector) { return sector.is_loaded() && sector.has_port(); }

}  // namespace

void PairList::add_pair(PortPair pair) {
  const auto low = std::min(pair.primary, pair.partner);
  const auto high = std::max(pair.primary, pair.partner);
  if (held_.insert((std::uint32_t{low} << 16) | high).second) pairs_.push_back(pair);
}

bool passes(PairType type, bool partner, const PortRecord& port, std::uint16_t min_capacity) {
  const PairRule& rule = kRules[static_cast<std::size_t>(type)];
  const std::string_view letters = partner ? rule.partner : rule.primary;
  if (port.port_class == PortClass::kNone || port.port_class > PortClass::kLast) return false;
  for (std::size_t i = 0; i < kProducts.size(); ++i) {
    const char wanted = letters[i];
    if (wanted != 'x' && port.buys(kProducts[i]) != (wanted == 'B')) return false;
    if (min_capacity != 0 && rule.tested[i] && port.quantity(kProducts[i]) <= min_capacity) {
      return false;
    }
  }
  return true;
}

void find_pairs(const SectorTable& table, const Options& options, PairList& pairs,
                ProgressCounter& progress, platform::Keyboard& keyboard) {
  const unsigned n_sectors = table.size();
  const std::uint16_t minimum = options.min_capacity;
  std::array<bool, kPairTypeCount> primary_passes{};

  for (unsigned s = 1; s <= n_sectors; ++s) {
    if (s % 50 == 0 || s == n_sectors) progress.update(s);
    if (stop_requested(keyboard)) return;
    check_interrupt();

    const auto number = static_cast<std::uint16_t>(s);
    const Sector& primary = table.sector(number);
    if (!usable(primary) || primary.outbound().empty()) continue;

    bool any_type = false;
    for (std::size_t t = 0; t < kPairTypeCount; ++t) {
      const auto type = static_cast<PairType>(t);
      primary_passes[t] = options.selected(type) && passes(type, false, primary.port(), minimum);
      any_type = any_type || primary_passes[t];
    }
    if (!any_type) continue;

    for (const WarpLink& link : primary.outbound()) {
      if (link.one_way) continue;
      const Sector& neighbour = table.sector(link.neighbour);
      if (!usable(neighbour)) continue;
      for (std::size_t t = 0; t < kPairTypeCount; ++t) {
        if (primary_passes[t] && passes(static_cast<PairType>(t), true, neighbour.port(), minimum)) {
          pairs.add_pair(PortPair{number, link.neighbour});
          break;
        }
      }
    }
  }
}

}  // namespace kestrine
