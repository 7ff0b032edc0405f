// The seven kinds of port pair a run can look for, and what each asks of the
// two ports.
#ifndef KESTRINE_PAIRS_PAIR_TYPE_H_
#define KESTRINE_PAIRS_PAIR_TYPE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "universe/sector_table.h"

namespace kestrine {

// In the order in which the pair finder tests them.
enum class PairType { BBS_SSB, BxS_SxB, xBS_xSB, BSx_SBx, xxB_xxB, xxS_xxS, BBS_BSB };
inline constexpr std::size_t kPairTypeCount = 7;

// One flag per type, indexed by the type's place above.
using PairTypeSet = std::array<bool, kPairTypeCount>;

// What a type asks of each side: a letter per product (B buys, S sells, x
// either) and which capacities must exceed the minimum capacity.
struct PairTypeRule {
  std::string_view keyword;  // as "/t" takes it, and as the usage text shows it
  std::string_view primary;
  std::string_view partner;
  std::array<bool, 3> tested;  // Fuel Ore, Organics, Equipment
};

inline constexpr std::array<PairTypeRule, kPairTypeCount> kPairTypeRules = {{
    {"BBS_SSB", "BBS", "SSB", {true, true, true}},
    {"BxS_SxB", "BxS", "SxB", {true, false, true}},
    {"xBS_xSB", "xBS", "xSB", {false, true, true}},
    {"BSx_SBx", "BSx", "SBx", {true, true, false}},
    {"xxB_xxB", "xxB", "xxB", {false, false, true}},
    {"xxS_xxS", "xxS", "xxS", {false, false, true}},
    // Both ports buy Fuel Ore, but its capacities are not tested.
    {"BBS_BSB", "BBS", "BSB", {false, true, true}},
}};

// The order in which the usage text lists the types.
inline constexpr std::array<PairType, kPairTypeCount> kPairTypesInUsageOrder = {
    PairType::BBS_SSB, PairType::BxS_SxB, PairType::xBS_xSB, PairType::BBS_BSB,
    PairType::BSx_SBx, PairType::xxB_xxB, PairType::xxS_xxS};

inline const PairTypeRule& rule_of(PairType type) {
  return kPairTypeRules[static_cast<std::size_t>(type)];
}

// The type whose keyword this is, compared without regard to case.
std::optional<PairType> pair_type_from_name(std::string_view keyword);

enum class PairSide { Primary, Partner };

// Whether a port passes one side of a type, with every capacity that the type
// tests above min_capacity (0 tests none).
bool passes(PairType type, PairSide side, const PortRecord& port, std::uint16_t min_capacity);

}  // namespace kestrine

#endif  // KESTRINE_PAIRS_PAIR_TYPE_H_
