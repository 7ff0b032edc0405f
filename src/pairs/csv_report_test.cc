#include "pairs/csv_report.h"

#include <gtest/gtest.h>

#include <span>
#include <sstream>

namespace kestrine {
namespace {

// The report without its header line, which the end-to-end cases spell out.
std::string body(const std::string& report) {
  EXPECT_TRUE(report.starts_with("primary,primary_port,")) << report.substr(0, 80);
  return report.substr(report.find('\n') + 1);
}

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
  EXPECT_EQ(body(out.str()),
            "1,BBS,0,500,65535,false,2,BSB,9,200,200,false,xBS_xSB BBS_BSB\n"
            "1,BBS,0,500,65535,false,65535,SSB,101,300,1,true,\n");

  std::ostringstream empty;
  write_csv_report(PairList{}, table, marks, selected, 0, empty);
  EXPECT_EQ(empty.str(), out.str().substr(0, out.str().find('\n') + 1));  // the header alone
}

TEST(CsvReport, LongReportWhole) {
  // Several blocks of output: every line comes out once, in order.
  SectorTable table;
  table.resize(20000);
  PairList pairs;
  std::string expected;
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
  EXPECT_TRUE(body(out.str()) == expected);
}

// Sectors whose numbers are 4096 apart share a place in the writer's cache of
// recent sectors: a line of two such sectors is still each one's own. Written
// while the search goes on, told of the pairs in any steps, in blocks of any
// size, the report is the one written after the search.
TEST(CsvReport, AsFoundAsWrittenWhole) {
  SectorTable table;
  table.resize(65535);
  BinaryPortMarks marks(65535);
  for (unsigned s = 1; s <= 65535; s += 3) {
    const auto number = static_cast<std::uint16_t>(s);
    table.sector(number).set_port({static_cast<std::uint8_t>(1 + s % 8), number,
                                   static_cast<std::uint16_t>(s / 7),
                                   static_cast<std::uint16_t>(s % 300)});
    table.sector(number).set_loaded(true);
    if (s % 2 == 0) marks.mark(number);
  }
  table.sector(1).set_port({PortClass::BBS, 200, 500, 600});
  table.sector(4097).set_port({PortClass::SSB, 300, 400, 700});
  table.sector(4097).set_loaded(true);
  marks.mark(4097);
  PairList pairs;
  pairs.add_pair({1, 4097});
  pairs.add_pair({4097, 1});
  for (unsigned k = 0; k < 3000; ++k) {
    pairs.add_pair({static_cast<std::uint16_t>(1 + k * 97 % 65535),
                    static_cast<std::uint16_t>(1 + (k * 97 + 4096 * (k % 3)) % 65535)});
  }
  const PairTypeSet selected =
      types({PairType::xxB_xxB, PairType::BBS_SSB, PairType::xBS_xSB, PairType::BBS_BSB});
  std::ostringstream whole;
  write_csv_report(pairs, table, marks, selected, 100, whole);
  EXPECT_EQ(csv_report_size(pairs, table, marks, selected, 100), whole.str().size());
  // With "/l" each line ends in its distance: sector 1's pairs at 0 warps, the
  // others' unreached, the table having no warps.
  const WarpDistances from_first(table, 1);
  std::ostringstream with_warps;
  write_csv_report(pairs, table, marks, selected, 100, with_warps, &from_first);
  EXPECT_TRUE(
      body(with_warps.str())
          .starts_with("1,BBS,200,500,600,false,4097,SSB,300,400,700,true,BBS_SSB xBS_xSB,0\n"));
  EXPECT_EQ(csv_report_size(pairs, table, marks, selected, 100, &from_first),
            with_warps.str().size());
  EXPECT_TRUE(body(whole.str())
                  .starts_with("1,BBS,200,500,600,false,4097,SSB,300,400,700,true,BBS_SSB xBS_xSB\n"
                               "4097,SSB,300,400,700,true,1,BBS,200,500,600,false,\n"))
      << body(whole.str()).substr(0, 200);
  for (const std::size_t step : {1u, 7u, 1000u}) {
    for (const std::size_t block_size : {std::size_t{300}, ReportAsFound::kBlockSize}) {
      std::ostringstream out;
      {
        ReportAsFound report(
            csv_report_lines(table, marks, selected, 100, out, block_size),
            [](const PairList&) { FAIL() << "written whole"; }, 3);
        const std::span<const PortPair> all(pairs.pairs());
        for (std::size_t told = step; told <= all.size(); told += step) {
          report.found(all.first(told));
        }
        report.finish(pairs);
      }
      EXPECT_TRUE(out.str() == whole.str()) << step << " at a time, blocks of " << block_size;
    }
  }
}

}  // namespace
}  // namespace kestrine
