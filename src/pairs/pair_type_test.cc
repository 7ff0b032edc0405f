/*
 * Checks the type rules from three sides: which classes pass, which capacities count and which
 * keywords are known. The class test compares complete lists, so a class wrongly let in fails it
 * just as one left out does. The capacity test uses single ports around a minimum of 100.
 */
#include "pairs/pair_type.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrine {
namespace {

TEST(PairTypes, ClassesOfEachSide) {
  // The classes, by letters, that pass each side of each type at minimum capacity 0.
  struct Case {
    PairType type;
    std::string primaries, partners;
  };
  // The classes in a string stand in ascending class number, the order in which the loop below
  // joins them.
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
      // Zero quantities do no harm at minimum 0, so the letters alone decide.
      const PortRecord port{k, 0, 0, 0};
      if (passes(c.type, PairSide::Primary, port, 0))
        primaries += std::string(primaries.empty() ? "" : " ") + std::string(class_letters(k));
      if (passes(c.type, PairSide::Partner, port, 0))
        partners += std::string(partners.empty() ? "" : " ") + std::string(class_letters(k));
    }
    EXPECT_EQ(primaries, c.primaries) << rule_of(c.type).keyword;
    EXPECT_EQ(partners, c.partners) << rule_of(c.type).keyword;
  }
}

TEST(PairTypes, QuantitiesTested) {
  // Each side of a type looks only at its listed products, strictly above the minimum.
  EXPECT_TRUE(passes(PairType::BBS_BSB, PairSide::Primary, {PortClass::BBS, 0, 500, 500}, 100));
  EXPECT_TRUE(passes(PairType::BBS_BSB, PairSide::Partner, {PortClass::BSB, 0, 200, 200}, 100));
  // Organics equals the minimum, which is not enough; the 500 of Fuel Ore is not looked at.
  EXPECT_FALSE(passes(PairType::BBS_BSB, PairSide::Partner, {PortClass::BSB, 500, 100, 200}, 100));
  // One tested product at the minimum fails the port, though the other two exceed it.
  EXPECT_FALSE(passes(PairType::BBS_SSB, PairSide::Primary, {PortClass::BBS, 101, 101, 100}, 100));
  EXPECT_TRUE(passes(PairType::BxS_SxB, PairSide::Primary, {PortClass::BSS, 101, 0, 101}, 100));
  EXPECT_TRUE(passes(PairType::xBS_xSB, PairSide::Partner, {PortClass::SSB, 0, 101, 101}, 100));
  // Organics is tested here and is 0, while Equipment, the x of this type, cannot make up for it.
  EXPECT_FALSE(passes(PairType::BSx_SBx, PairSide::Partner, {PortClass::SBS, 101, 0, 101}, 100));
  EXPECT_TRUE(passes(PairType::xxS_xxS, PairSide::Partner, {PortClass::SSS, 0, 0, 101}, 100));
  EXPECT_FALSE(
      passes(PairType::xxB_xxB, PairSide::Primary, {PortClass::BBB, 65535, 65535, 100}, 100));
  EXPECT_TRUE(passes(PairType::xxB_xxB, PairSide::Primary, {PortClass::BBB, 0, 0, 0}, 0));
}

TEST(PairTypes, KeywordsWithoutRegardToCase) {
  EXPECT_EQ(pair_type_from_name("XBS_XSB"), PairType::xBS_xSB);
  EXPECT_EQ(pair_type_from_name("bxs_sxb"), PairType::BxS_SxB);
  EXPECT_EQ(pair_type_from_name("BBS_BSB"), PairType::BBS_BSB);
  // A keyword must match in full: a beginning of one finds nothing, and a trailing space is not
  // trimmed.
  EXPECT_EQ(pair_type_from_name("xbs"), std::nullopt);
  EXPECT_EQ(pair_type_from_name("xBS_xSB "), std::nullopt);
}

}  // namespace
}  // namespace kestrine
