#include "pairs/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <thread>

#include "base/fault.h"

namespace kestrine {
namespace {

// Each report made here also tells whether report_size counts it right.
std::string report_of(const PairList& pairs, const SectorTable& table,
                      const BinaryPortMarks& marks = {}) {
  std::ostringstream out;
  write_report(pairs, table, marks, out);
  EXPECT_EQ(report_size(pairs), out.str().size());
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

// Pairs (1, 2), (3, 4) ... (65533, 65534) in a table where each has a port.
PairList every_second_pair(SectorTable& table) {
  table.resize(65535);
  PairList pairs;
  for (unsigned s = 1; s <= 65533; s += 2) {
    table.sector(static_cast<std::uint16_t>(s)).set_port({PortClass::BSB, 100, 200, 300});
    table.sector(static_cast<std::uint16_t>(s + 1)).set_port({PortClass::BSB, 100, 200, 300});
    pairs.add_pair({static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(s + 1)});
  }
  return pairs;
}

TEST(Report, LongReportWhole) {
  // More than two 1 MiB blocks of output, and an odd pair at the end.
  SectorTable table;
  const PairList pairs = every_second_pair(table);
  const std::string report = report_of(pairs, table);
  // 16383 groups of two full lines (74 characters each) and an empty one, then
  // the odd pair's group of two 32-character lines and an empty one.
  EXPECT_EQ(report.size(), 16383u * 149 + 67);
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 16384 * 3);
  EXPECT_TRUE(report.starts_with(
      "     1 - BSB -   100   200   300              3 - BSB -   100   200   300\n"
      "     2 - BSB -   100   200   300              4 - BSB -   100   200   300\n\n"));
  // Groups 7037 and 7038: a 1 MiB block holds 7037 groups.
  EXPECT_EQ(report.substr(7036 * 149, 2 * 149),
            " 28145 - BSB -   100   200   300          28147 - BSB -   100   200   300\n"
            " 28146 - BSB -   100   200   300          28148 - BSB -   100   200   300\n\n"
            " 28149 - BSB -   100   200   300          28151 - BSB -   100   200   300\n"
            " 28150 - BSB -   100   200   300          28152 - BSB -   100   200   300\n\n");
  EXPECT_EQ(report.substr(2 * 7037 * 149, 149),
            " 56297 - BSB -   100   200   300          56299 - BSB -   100   200   300\n"
            " 56298 - BSB -   100   200   300          56300 - BSB -   100   200   300\n\n");
  EXPECT_TRUE(report.ends_with(
      " 65529 - BSB -   100   200   300          65531 - BSB -   100   200   300\n"
      " 65530 - BSB -   100   200   300          65532 - BSB -   100   200   300\n\n"
      " 65533 - BSB -   100   200   300\n"
      " 65534 - BSB -   100   200   300\n\n"));
}

TEST(Report, ReportOfTwoBlocksWrittenHereAsALongOneIs) {
  // A report of two 1 MiB blocks at most is written in small blocks on the
  // caller's thread, a longer one a block at a time by a thread of its own:
  // the first part of the long report is the short one, an odd pair included.
  SectorTable table;
  const PairList all = every_second_pair(table);
  const std::string whole = report_of(all, table);
  for (const std::size_t count : {std::size_t{2 * 7037}, std::size_t{2 * 14074 - 1}}) {
    PairList first;
    for (std::size_t k = 0; k < count; ++k) first.add_pair(all[k]);
    ASSERT_LE(report_size(first), std::uintmax_t{2} << 20);
    const std::string part = report_of(first, table);
    // An odd pair ends the short one alone: its last group of 67 characters.
    const std::size_t same = part.size() - (count % 2 == 0 ? 0 : 67);
    EXPECT_EQ(part.substr(0, same), whole.substr(0, same)) << count;
  }
}

TEST(Report, EachEntryIsItsOwnSectorsWherePairsJumpAcrossTheTable) {
  // Every sector has a port of its own; each pair joins a sector to one far
  // away, then the same sectors come again in the other order.
  SectorTable table;
  table.resize(65535);
  BinaryPortMarks marks(65535);
  for (unsigned s = 1; s <= 65535; ++s) {
    const auto number = static_cast<std::uint16_t>(s);
    table.sector(number).set_port(
        {static_cast<std::uint8_t>(1 + s % 8), number, static_cast<std::uint16_t>(s / 7), 0});
    if (s % 3 == 0) marks.mark(number);
  }
  PairList pairs;
  for (unsigned s = 1; s <= 1000; ++s) {
    const auto a = static_cast<std::uint16_t>(s * 61);
    const auto b = static_cast<std::uint16_t>(65535 - s * 37);
    pairs.add_pair({a, b});
    pairs.add_pair({b, a});
  }
  const auto entry = [&table, &marks](std::uint16_t number) {
    const PortRecord port = table.sector(number).port();
    char text[40];
    std::snprintf(text, sizeof text, "%c%5u - %s - %5u %5u %5u",
                  marks.is_marked(number) ? '*' : ' ', unsigned{number},
                  std::string(class_letters(port.port_class)).c_str(), unsigned{port.fuel_ore},
                  unsigned{port.organics}, unsigned{port.equipment});
    return std::string(text);
  };
  std::string expected;
  for (std::size_t k = 0; k < pairs.count(); k += 2) {
    expected += entry(pairs[k].primary) + "         " + entry(pairs[k + 1].primary) + "\n";
    expected += entry(pairs[k].partner) + "         " + entry(pairs[k + 1].partner) + "\n\n";
  }
  EXPECT_EQ(report_of(pairs, table, marks), expected);
}

// A file that takes `room` bytes and fails every write after.
class ShortFile final : public std::streambuf {
 public:
  explicit ShortFile(std::size_t room) : room_(room) {}

 protected:
  std::streamsize xsputn(const char*, std::streamsize count) override {
    if (static_cast<std::size_t>(count) > room_) return 0;
    room_ -= static_cast<std::size_t>(count);
    return count;
  }
  int_type overflow(int_type) override { return traits_type::eof(); }

 private:
  std::size_t room_;
};

void expect_write_fault(const PairList& pairs, const SectorTable& table, std::ostream& file) {
  try {
    write_report(pairs, table, {}, file);
    ADD_FAILURE() << "accepted";
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.status(), 4);
    EXPECT_EQ(fault.text(), "\n\nError writing to report file.\n");
  }
}

// A long report formatted by several threads at once is byte for byte the one
// formatted by one, whatever the number of threads; a failed write is the
// same fault, and stops them all.
TEST(Report, SharedOutAsFormattedByOne) {
  SectorTable table;
  table.resize(65535);
  BinaryPortMarks marks(65535);
  PairList pairs;
  for (unsigned k = 0; k < 12 * 7037 * 2 + 3; ++k) {  // twelve full blocks and more
    const auto primary = static_cast<std::uint16_t>(1 + k * 97 % 65535);
    table.sector(primary).set_port(
        {static_cast<std::uint8_t>(1 + k % 8), primary, static_cast<std::uint16_t>(k / 7), 0});
    if (k % 5 == 0) marks.mark(primary);
    pairs.add_pair({primary, static_cast<std::uint16_t>(65535 - k * 31 % 65000)});
  }
  std::ostringstream by_one;
  const std::unique_ptr<ReportLines> lines = report_lines(table, marks, by_one, 300);
  const std::atomic<bool> never{false};
  ASSERT_TRUE(lines->put(pairs.pairs().data(), 0, pairs.count(), never));
  ASSERT_TRUE(lines->finish());
  ASSERT_GT(by_one.str().size(), std::size_t{3} << 20);  // long, and an odd pair at the end
  for (const unsigned helpers : {0u, 1u, 3u}) {
    std::ostringstream shared_out;
    write_report_shared_out(pairs, table, marks, shared_out, helpers);
    EXPECT_EQ(shared_out.str(), by_one.str()) << helpers << " helpers";

    ShortFile short_file(std::size_t{3} << 19);
    std::ostream cut_short(&short_file);
    EXPECT_THROW(write_report_shared_out(pairs, table, marks, cut_short, helpers), Fault)
        << helpers << " helpers";
  }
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
  expect_write_fault(pairs, table, out);

  // The first block is written, a later one fails.
  SectorTable long_table;
  ShortFile short_file(std::size_t{3} << 19);
  std::ostream cut_short(&short_file);
  expect_write_fault(every_second_pair(long_table), long_table, cut_short);
}

// What ReportAsFound writes when told of the pairs `step` at a time, as a
// search would tell of them, then finished. Where there are few steps the
// writing is given time to catch up after each, so that it meets a group
// whose second pair is still to come.
std::string report_as_found(const PairList& pairs, const SectorTable& table,
                            const BinaryPortMarks& marks, std::size_t step,
                            std::size_t block_size) {
  std::ostringstream out;
  ReportAsFound report(table, marks, out, block_size);
  const std::span<const PortPair> all(pairs.pairs());
  const bool few_steps = all.size() / step <= 12;
  for (std::size_t told = 0; told + step <= all.size(); told += step) {
    report.found(all.first(told + step));
    if (few_steps) std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  report.finish(pairs);
  return out.str();
}

// Written while the search goes on, the report is byte for byte the one
// written after it: whatever the steps the pairs come in (a group waiting for
// its second pair, or all coming at the end), and blocks of a group or two.
TEST(Report, AsFoundAsWrittenWhole) {
  SectorTable table;
  table.resize(65535);
  BinaryPortMarks marks(65535);
  for (unsigned s = 1; s <= 65535; s += 3) {
    const auto number = static_cast<std::uint16_t>(s);
    table.sector(number).set_port(
        {static_cast<std::uint8_t>(1 + s % 8), number, static_cast<std::uint16_t>(s / 7), 0});
    if (s % 2 == 0) marks.mark(number);
  }
  const auto pairs_of = [](unsigned count) {
    PairList pairs;
    for (unsigned k = 0; k < count; ++k) {
      pairs.add_pair({static_cast<std::uint16_t>(1 + k * 97 % 65535),
                      static_cast<std::uint16_t>(65535 - k * 31 % 65000)});
    }
    return pairs;
  };
  SectorTable every_second_table;
  const PairList every_second = every_second_pair(every_second_table);
  for (const unsigned count : {0u, 1u, 2u, 3u, 500u, 501u}) {
    const PairList pairs = pairs_of(count);
    const std::string whole = report_of(pairs, table, marks);
    for (const std::size_t step : {1u, 2u, 3u, 64u, 1000u}) {
      for (const std::size_t block_size : {std::size_t{300}, ReportAsFound::kBlockSize}) {
        EXPECT_EQ(report_as_found(pairs, table, marks, step, block_size), whole)
            << count << " pairs, " << step << " at a time, blocks of " << block_size;
      }
    }
  }
  EXPECT_EQ(report_as_found(every_second, every_second_table, {}, 777, ReportAsFound::kBlockSize),
            report_of(every_second, every_second_table));
}

// A failed write is the same fault as write_report's, once the search has
// ended; a search that ends the run early stops the writing, which has
// written part of the report at most.
TEST(Report, AsFoundFailsAtTheEndAndStopsWithTheSearch) {
  SectorTable table;
  const PairList pairs = every_second_pair(table);
  const BinaryPortMarks no_marks;
  for (const std::size_t room : {std::size_t{0}, std::size_t{40000}}) {
    ShortFile short_file(room);
    std::ostream cut_short(&short_file);
    ReportAsFound report(table, no_marks, cut_short, 4096);
    report.found(std::span<const PortPair>(pairs.pairs()).first(pairs.count() / 2));
    try {
      report.finish(pairs);
      ADD_FAILURE() << "accepted, room for " << room;
    } catch (const Fault& fault) {
      EXPECT_EQ(fault.status(), 4);
      EXPECT_EQ(fault.text(), "\n\nError writing to report file.\n");
    }
  }

  const std::string whole = report_of(pairs, table);
  std::ostringstream out;
  {
    ReportAsFound report(table, no_marks, out, 4096);
    report.found(std::span<const PortPair>(pairs.pairs()).first(pairs.count() / 2));
  }
  EXPECT_LE(out.str().size(), whole.size() / 2 + 149);
  EXPECT_TRUE(whole.starts_with(out.str()));
}

}  // namespace
}  // namespace kestrine
