/*
 * Looks up pair types by keyword and judges one port against one side of a type, both from
 * kPairTypeRules. A type's number is its index there, so enum and table must keep the same order.
 */
#include "pairs/pair_type.h"

#include <algorithm>

#include "base/text_input.h"

namespace kestrine {
namespace {

// Letter i of a side and tested[i] are read for product i here, so the three orders must agree.
constexpr std::array<Product, 3> kProducts = {Product::FuelOre, Product::Organics,
                                              Product::Equipment};

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

}  // namespace

std::optional<PairType> pair_type_from_name(std::string_view keyword) {
  for (std::size_t t = 0; t < kPairTypeCount; ++t) {
    if (same_ignoring_case(keyword, kPairTypeRules[t].keyword)) return static_cast<PairType>(t);
  }
  return std::nullopt;
}

bool passes(PairType type, PairSide side, const PortRecord& port, std::uint16_t min_capacity) {
  const PairTypeRule& rule = rule_of(type);
  const std::string_view letters = side == PairSide::Partner ? rule.partner : rule.primary;
  // Checked before the letters, because an x skips the buy or sell test of its product.
  if (port.port_class == PortClass::kNone || port.port_class > PortClass::kLast) return false;
  for (std::size_t i = 0; i < kProducts.size(); ++i) {
    const char wanted = letters[i];
    if (wanted != 'x' && port.buys(kProducts[i]) != (wanted == 'B')) return false;
    // At minimum 100, a capacity of 100 fails and 101 passes.
    if (min_capacity != 0 && rule.tested[i] && port.capacity(kProducts[i]) <= min_capacity) {
      return false;
    }
  }
  return true;
}

}  // namespace kestrine
