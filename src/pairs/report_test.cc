#include "pairs/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "base/fault.h"

namespace kestrine {
namespace {

std::string report_of(const PairList& pairs, const SectorTable& table,
                      const BinaryPortMarks& marks = {}) {
  std::ostringstream out;
  write_report(pairs, table, marks, out);
  return out.str();
}

TEST(Report, WorkedExample) {
  SectorTable table;
  table.resize(2000);
  BinaryPortMarks marks(2000);
  table.sector(1234).set_port({PortClass::BBS, 2000, 1800, 800});
  table.sector(1240).set_port({PortClass::SSB, 1800, 1900, 2500});
  marks.mark(1240);
  table.sector(1000).set_port({PortClass::BSS, 3000, 120, 2600});
  table.sector(87).set_port({PortClass::SBB, 2900, 100, 980});
  PairList pairs;
  pairs.add_pair({1234, 1240});
  pairs.add_pair({1000, 87});
  EXPECT_EQ(report_of(pairs, table, marks),
            "  1234 - BBS -  2000  1800   800           1000 - BSS -  3000   120  2600\n"
            "* 1240 - SSB -  1800  1900  2500             87 - SBB -  2900   100   980\n"
            "\n");

  // A third pair stands alone in its group, with no trailing spaces.
  PairList three;
  three.add_pair({1234, 1240});
  three.add_pair({1000, 87});
  three.add_pair({87, 1234});
  EXPECT_TRUE(report_of(three, table, marks)
                  .ends_with("\n\n    87 - SBB -  2900   100   980\n"
                             "  1234 - BBS -  2000  1800   800\n\n"));
}

TEST(Report, FieldsAtTheirLimits) {
  SectorTable table;
  table.resize(65535);
  table.sector(65535).set_port({PortClass::BBB, 65535, 0, 10});
  table.sector(1).set_port({PortClass::SSS, 0, 65535, 1});
  PairList pairs;
  pairs.add_pair({65535, 1});
  EXPECT_EQ(report_of(pairs, table),
            " 65535 - BBB - 65535     0    10\n"
            "     1 - SSS -     0 65535     1\n\n");
  EXPECT_EQ(report_of(PairList{}, table), "");
}

TEST(Report, LongReportWhole) {
  // Pairs (1, 2), (3, 4) ... (12001, 12002): far more than one 64 KiB block of
  // output, and an odd pair at the end.
  SectorTable table;
  table.resize(65535);
  PairList pairs;
  for (unsigned s = 1; s <= 12001; s += 2) {
    table.sector(static_cast<std::uint16_t>(s)).set_port({PortClass::BSB, 100, 200, 300});
    table.sector(static_cast<std::uint16_t>(s + 1)).set_port({PortClass::BSB, 100, 200, 300});
    pairs.add_pair({static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(s + 1)});
  }
  const std::string report = report_of(pairs, table);
  // 3000 groups of two full lines (74 characters each) and an empty one, then
  // the odd pair's group of two 32-character lines and an empty one.
  EXPECT_EQ(report.size(), 3000u * 149 + 67);
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3001 * 3);
  EXPECT_TRUE(report.starts_with(
      "     1 - BSB -   100   200   300              3 - BSB -   100   200   300\n"
      "     2 - BSB -   100   200   300              4 - BSB -   100   200   300\n\n"));
  // Groups 439 and 440: a 64 KiB block holds 439 groups.
  EXPECT_EQ(report.substr(438 * 149, 2 * 149),
            "  1753 - BSB -   100   200   300           1755 - BSB -   100   200   300\n"
            "  1754 - BSB -   100   200   300           1756 - BSB -   100   200   300\n\n"
            "  1757 - BSB -   100   200   300           1759 - BSB -   100   200   300\n"
            "  1758 - BSB -   100   200   300           1760 - BSB -   100   200   300\n\n");
  EXPECT_TRUE(report.ends_with(
      " 11997 - BSB -   100   200   300          11999 - BSB -   100   200   300\n"
      " 11998 - BSB -   100   200   300          12000 - BSB -   100   200   300\n\n"
      " 12001 - BSB -   100   200   300\n"
      " 12002 - BSB -   100   200   300\n\n"));
}

TEST(Report, FailedWriteIsFileFault) {
  SectorTable table;
  table.resize(2);
  table.sector(1).set_port({PortClass::BBS, 1, 1, 1});
  table.sector(2).set_port({PortClass::SSB, 1, 1, 1});
  PairList pairs;
  pairs.add_pair({1, 2});
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  try {
    write_report(pairs, table, {}, out);
    FAIL() << "accepted";
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.status(), 4);
    EXPECT_EQ(fault.text(), "\n\nError writing to report file.\n");
  }
}

}  // namespace
}  // namespace kestrine
