#include "pairs/csv_report.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/fault.h"

namespace kestrine {
namespace {

constexpr std::string_view kHeader =
    "primary,primary_port,primary_fuel_ore,primary_organics,primary_equipment,"
    "primary_from_binary,partner,partner_port,partner_fuel_ore,partner_organics,"
    "partner_equipment,partner_from_binary,types\n";

PairTypeSet types(std::initializer_list<PairType> list) {
  PairTypeSet set{};
  for (const PairType type : list) set[static_cast<std::size_t>(type)] = true;
  return set;
}

TEST(CsvReport, PairsWithTheirTypes) {
  SectorTable table;
  table.resize(65535);
  BinaryPortMarks marks(65535);
  table.sector(1).set_port({PortClass::BBS, 0, 500, 65535});
  table.sector(2).set_port({PortClass::BSB, 9, 200, 200});
  table.sector(65535).set_port({PortClass::SSB, 101, 300, 1});
  for (const std::uint16_t s : {1, 2, 65535}) table.sector(s).set_loaded(true);
  marks.mark(65535);
  PairList pairs;
  pairs.add_pair({1, 2});
  pairs.add_pair({1, 65535});
  // BBS_BSB comes after xBS_xSB in the usage text; (1, 65535) passes
  // xBS_xSB without the minimum, but its Equipment is not above it.
  const PairTypeSet selected = types({PairType::BBS_BSB, PairType::xBS_xSB, PairType::BBS_SSB});
  std::ostringstream out;
  write_csv_report(pairs, table, marks, selected, 100, out);
  EXPECT_EQ(out.str(), std::string(kHeader) +
                           "1,BBS,0,500,65535,false,2,BSB,9,200,200,false,xBS_xSB BBS_BSB\n"
                           "1,BBS,0,500,65535,false,65535,SSB,101,300,1,true,\n");

  std::ostringstream empty;
  write_csv_report(PairList{}, table, marks, selected, 0, empty);
  EXPECT_EQ(empty.str(), kHeader);
}

TEST(CsvReport, LongReportWhole) {
  // Several blocks of output: every line comes out once, in order.
  SectorTable table;
  table.resize(20000);
  PairList pairs;
  std::string expected(kHeader);
  for (std::uint16_t s = 1; s < 20000; s += 2) {
    table.sector(s).set_port({PortClass::SSB, s, 2, 3});
    table.sector(static_cast<std::uint16_t>(s + 1)).set_port({PortClass::BBB, 4, 5, s});
    table.sector(s).set_loaded(true);
    table.sector(static_cast<std::uint16_t>(s + 1)).set_loaded(true);
    pairs.add_pair({s, static_cast<std::uint16_t>(s + 1)});
    expected += std::to_string(s) + ",SSB," + std::to_string(s) + ",2,3,false," +
                std::to_string(s + 1) + ",BBB,4,5," + std::to_string(s) + ",false,xxB_xxB\n";
  }
  ASSERT_GT(expected.size(), 4u << 16);
  std::ostringstream out;
  write_csv_report(pairs, table, {}, types({PairType::xxB_xxB}), 0, out);
  EXPECT_TRUE(out.str() == expected);
}

TEST(CsvReport, FailedWriteIsFileFault) {
  SectorTable table;
  table.resize(2);
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  try {
    write_csv_report(PairList{}, table, {}, types({PairType::xxB_xxB}), 0, out);
    FAIL() << "accepted";
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.status(), 4);
    EXPECT_EQ(fault.text(), "\n\nError writing to report file.\n");
  }
}

}  // namespace
}  // namespace kestrine
