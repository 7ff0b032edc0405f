#include "universe/sector_reader.h"

#include <gtest/gtest.h>

#include <span>
#include <sstream>

#include "base/fault.h"

namespace kestrine {
namespace {

std::vector<std::uint16_t> neighbours(std::span<const WarpLink> links) {
  std::vector<std::uint16_t> numbers;
  for (const WarpLink& link : links) numbers.push_back(link.neighbour);
  return numbers;
}

struct Loaded {
  SectorTable table;
  std::string console;
};

// Reads the text into a table of n sectors.
Loaded load(std::uint16_t n, const std::string& text) {
  Loaded loaded;
  loaded.table.resize(n);
  std::istringstream in(text);
  std::ostringstream out;
  ProgressCounter progress(out);
  read_sector_data(loaded.table, in, progress);
  loaded.console = out.str();
  return loaded;
}

// The sector data fault that the text ends the run with.
std::string fault_of(std::uint16_t n, const std::string& text) {
  try {
    load(n, text);
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.status(), 2);
    return fault.text();
  }
  return "accepted";
}

TEST(SectorData, WarpsBothWays) {
  const Loaded v = load(1000, "Sector warps\n\n 3  4 5 \n0 5 6\n5 3 7 7\n7 5\t9\n9 9\n");
  const SectorTable& t = v.table;
  EXPECT_EQ(neighbours(t.warps(3)), (std::vector<std::uint16_t>{4, 5}));
  EXPECT_EQ(neighbours(t.warps(5)), (std::vector<std::uint16_t>{3, 7, 7}));
  EXPECT_EQ(neighbours(t.warps(7)), (std::vector<std::uint16_t>{5}));  // "5\t9" reads 5
  EXPECT_TRUE(t.sector(3).is_loaded());
  EXPECT_FALSE(t.sector(4).is_loaded());
  EXPECT_FALSE(t.sector(6).is_loaded());                               // its line began with 0
  EXPECT_EQ(neighbours(t.warps(9)), (std::vector<std::uint16_t>{9}));  // a warp to itself
}

TEST(SectorData, LastLineWithoutLineFeedIsRead) {
  const Loaded u = load(10, "3 4");
  EXPECT_TRUE(u.table.sector(3).is_loaded());
  EXPECT_EQ(neighbours(u.table.warps(3)), (std::vector<std::uint16_t>{4}));
}

TEST(SectorData, MoreThanSixNeighboursAndLongTokens) {
  const Loaded u = load(100, "1 2 3 4 5 6 7 8 9\n2 0000000000001\n");
  EXPECT_EQ(u.table.warps(1).size(), 8u);
  EXPECT_EQ(neighbours(u.table.warps(2)), (std::vector<std::uint16_t>{1}));
}

TEST(SectorData, ManyBuffersOfLinesInEverySpelling) {
  // Lines of every length up to nearly a piece, in shuffled order, across
  // several of the line reader's buffers: each list as written.
  constexpr std::uint16_t kSectors = 6000;
  const std::vector<std::string> spellings = {"", "+", "-", "\t", "000", "\t-"};
  const std::vector<std::string> tails = {"", "", "x", "abc", "\t"};
  std::string text;
  std::vector<std::vector<std::uint16_t>> expected(kSectors + 1);
  std::uint32_t random = 1;
  const auto next_random = [&random](std::uint32_t below) {
    random = random * 1103515245u + 12345u;
    return (random >> 8) % below;
  };
  for (std::uint32_t i = 0; i < kSectors; ++i) {
    const auto s = static_cast<std::uint16_t>((i * 4099u) % kSectors + 1);
    std::string line = std::to_string(s);
    const std::uint32_t warps = next_random(40);
    for (std::uint32_t k = 0; k < warps && line.size() < 240; ++k) {
      const auto n = static_cast<std::uint16_t>(next_random(kSectors) + 1);
      const std::string& spelling = spellings[next_random(6)];
      // A '-' is read as the 16-bit value of the negative number.
      const std::uint32_t written = !spelling.empty() && spelling.back() == '-' ? 65536u - n : n;
      line += std::string(1 + next_random(3), ' ') + spelling + std::to_string(written) +
              tails[next_random(5)];
      expected[s].push_back(n);
    }
    text += line + (next_random(4) == 0 ? "\r\n" : "\n");
  }
  ASSERT_GT(text.size(), 3u << 16);
  const Loaded u = load(kSectors, text);
  for (std::uint16_t s = 1; s <= kSectors; ++s) {
    ASSERT_EQ(neighbours(u.table.warps(s)), expected[s]) << s;
  }
}

TEST(SectorData, LinesLongerThanAWarpBlock) {
  SectorTable table(2);  // blocks of four warps
  table.resize(20);
  std::istringstream in("1 2 3 4\n2 20 19 18 17 16 15 14 13 12 11\n3\n4 1 2 3 4 5\n5 5\n");
  std::ostringstream out;
  ProgressCounter progress(out);
  read_sector_data(table, in, progress);
  EXPECT_EQ(neighbours(table.warps(1)), (std::vector<std::uint16_t>{2, 3, 4}));
  EXPECT_EQ(neighbours(table.warps(2)),
            (std::vector<std::uint16_t>{20, 19, 18, 17, 16, 15, 14, 13, 12, 11}));
  EXPECT_TRUE(table.warps(3).empty());
  EXPECT_EQ(neighbours(table.warps(4)), (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(neighbours(table.warps(5)), (std::vector<std::uint16_t>{5}));
}

TEST(SectorData, SectorLoadedBeforeTheReadIsADuplicate) {
  SectorTable table;
  table.resize(10);
  table.sector(3).set_loaded(true);
  std::istringstream in("4 3\n3 4\n");
  std::ostringstream out;
  ProgressCounter progress(out);
  try {
    read_sector_data(table, in, progress);
    ADD_FAILURE() << "no fault";
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.text(), "\n\nBad sector data on line 2: 3\n\nDuplicate sector data.\n");
  }
}

TEST(SectorData, Faults) {
  struct Case {
    std::uint16_t n;
    std::string text;
    std::string fault;
  };
  const std::vector<Case> cases = {
      {1000, "heading\n5 x\n", "\n\nBad sector data on line 2: x\n\nNot a valid integer.\n"},
      {1000, "5 0\n", "\n\nBad sector data on line 1: 0\n\nNot a valid integer.\n"},
      {1000, "5 12abc 0x\n", "\n\nBad sector data on line 1: 0x\n\nNot a valid integer.\n"},
      {1000, "1001 2\n",
       "\n\nBad sector data on line 1: 1001\n\nExceeds number of sectors (1000).\n"},
      {1000, "2 1001\n",
       "\n\nBad sector data on line 1: 1001\n\nExceeds number of sectors (1000).\n"},
      {1000, "\n\n-1 2\n",
       "\n\nBad sector data on line 3: -1\n\nExceeds number of sectors (1000).\n"},
      {1000, "5\n5\n", "\n\nBad sector data on line 2: 5\n\nDuplicate sector data.\n"},
      {1000, "9 1\n3 2\n+9\n", "\n\nBad sector data on line 3: +9\n\nDuplicate sector data.\n"},
      {65535, "65535\n1\n-1\n", "\n\nBad sector data on line 3: -1\n\nDuplicate sector data.\n"},
      // 254 characters and a line end are a line and an empty line.
      {1000, "7" + std::string(253, ' ') + "\n\n1 x\n",
       "\n\nBad sector data on line 4: x\n\nNot a valid integer.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(fault_of(c.n, c.text), c.fault) << c.text;
}

TEST(SectorData, LineNumbersAreNotSixteenBit) {
  std::string text(70000, '\n');
  text += "1 x\n";
  EXPECT_EQ(fault_of(10, text), "\n\nBad sector data on line 70001: x\n\nNot a valid integer.\n");
}

TEST(SectorData, Progress) {
  std::string lines;
  for (int s = 1; s <= 120; ++s) lines += std::to_string(s) + "\n";
  const Loaded u = load(120, lines);
  // Reading shows every 50th line's sector and the last.
  EXPECT_EQ(u.console, "\b\b\b\b\b   50\b\b\b\b\b  100\b\b\b\b\b  120");
  EXPECT_EQ(load(120, "").console, "\b\b\b\b\b    0");
}

TEST(SectorData, ReadErrorIsFileFault) {
  std::istringstream in("1 2\n");
  in.setstate(std::ios::badbit);
  SectorTable table;
  table.resize(5);
  std::ostringstream out;
  ProgressCounter progress(out);
  try {
    read_sector_data(table, in, progress);
    FAIL() << "accepted";
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.status(), 4);
    EXPECT_EQ(fault.text(), "\n\nError reading sector file.\n");
  }
}

}  // namespace
}  // namespace kestrine
