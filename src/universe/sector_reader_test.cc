#include "universe/sector_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <sstream>
#include <streambuf>

#include "base/fault.h"
#include "base/test_inputs.h"
#include "universe/one_way.h"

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

// The text with its control and other bytes as \\xNN, for a failure message.
std::string shown(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      constexpr const char* kDigits = "0123456789ABCDEF";
      out += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 15];
    }
  }
  return out;
}

// A file's bytes that fail to read from byte `fails_at` on, as a disk error would.
class FailingBuffer : public std::streambuf {
 public:
  FailingBuffer(const std::string& text, std::size_t fails_at) : text_(text), fails_at_(fails_at) {
    char* const begin = text_.data();
    setg(begin, begin, begin + std::min(fails_at_, text_.size()));
  }

 protected:
  pos_type seekoff(off_type offset, std::ios::seekdir way, std::ios::openmode) override {
    const off_type base = way == std::ios::beg ? 0 : way == std::ios::cur ? gptr() - eback() : 0;
    return seekpos(pos_type(base + offset), std::ios::in);
  }
  pos_type seekpos(pos_type position, std::ios::openmode) override {
    const auto at = static_cast<std::size_t>(position);
    if (at > text_.size()) return pos_type(off_type(-1));
    setg(text_.data(), text_.data() + at,
         text_.data() + std::max(at, std::min(fails_at_, text_.size())));
    return position;
  }
  int_type underflow() override {
    if (static_cast<std::size_t>(gptr() - eback()) >= fails_at_) throw std::ios::failure("fails");
    return traits_type::eof();
  }

 private:
  std::string text_;
  std::size_t fails_at_;
};

// What a reading left: every sector's warps (then marked one-way or not) and
// loaded flag, the console bytes, and the fault's status and text.
struct Outcome {
  std::vector<std::pair<std::vector<WarpLink>, bool>> sectors;
  std::string console;
  int status = 0;
  std::string fault;

  bool operator==(const Outcome&) const = default;
};

// Reads the text into a table of n sectors (sector `preloaded` loaded before,
// and sector `with_warps` given five warps before, when not 0), whole or, with
// `splits`, in parts from the first line start after each of those bytes. The
// file fails to read from byte `fails_at` on.
Outcome outcome_of(std::uint16_t n, const std::string& text, const std::vector<std::size_t>& splits,
                   std::uint16_t preloaded = 0, std::size_t fails_at = std::string::npos,
                   std::uint16_t with_warps = 0) {
  SectorTable table(2);  // blocks of four warps, so that lists reach their ends
  table.resize(n);
  if (preloaded != 0) table.sector(preloaded).set_loaded(true);
  if (with_warps != 0) {
    for (std::uint16_t to = 1; to <= 5; ++to) table.add_warp(with_warps, WarpLink{to, false});
  }
  FailingBuffer first_buffer(text, fails_at);
  std::istream first(&first_buffer);
  std::vector<std::unique_ptr<FailingBuffer>> later_buffers;
  std::vector<std::unique_ptr<std::istream>> later_files;
  std::vector<SectorFilePart> later;
  for (const std::size_t split : splits) {
    later_buffers.push_back(std::make_unique<FailingBuffer>(text, fails_at));
    later_files.push_back(std::make_unique<std::istream>(later_buffers.back().get()));
    later.push_back(SectorFilePart{*later_files.back(), split});
  }
  std::ostringstream out;
  Outcome outcome;
  {
    ProgressCounter progress(out);
    try {
      if (!later.empty()) {
        read_sector_data_in_parts(table, first, later, progress);
      } else {
        read_sector_data(table, first, progress);
      }
    } catch (const Fault& fault) {
      outcome.status = fault.status();
      outcome.fault = fault.text();
    }
  }
  outcome.console = out.str();
  // The one-way pass reads past the end of short lists, as far as a table
  // keeps room for.
  std::ostringstream ignored;
  ProgressCounter marking(ignored);
  mark_one_way_warps(table, marking);
  for (std::uint32_t s = 1; s <= n; ++s) {
    const auto number = static_cast<std::uint16_t>(s);
    const std::span<const WarpLink> warps = table.warps(number);
    outcome.sectors.emplace_back(std::vector<WarpLink>(warps.begin(), warps.end()),
                                 table.sector(number).is_loaded());
  }
  return outcome;
}

// The text read in two parts split at each of its line starts gives what it
// gives read whole, and so does the text read in three parts, the third from
// halfway between the second's start and the end, and in parts whose starts
// do not move on (which leave the later ones to the part before).
void expect_parts_read_as_whole(std::uint16_t n, const std::string& text,
                                std::uint16_t preloaded = 0,
                                std::size_t fails_at = std::string::npos,
                                std::uint16_t with_warps = 0) {
  const Outcome whole = outcome_of(n, text, {}, preloaded, fails_at, with_warps);
  for (std::size_t from = 0; from <= text.size(); ++from) {
    if (from > 0 && text[from - 1] != '\n' && from != text.size()) continue;
    const std::size_t halfway = from + (text.size() - from) / 2;
    for (const std::vector<std::size_t>& splits :
         {std::vector<std::size_t>{from}, std::vector<std::size_t>{from, halfway},
          std::vector<std::size_t>{from, from, from / 2}}) {
      const Outcome parts = outcome_of(n, text, splits, preloaded, fails_at, with_warps);
      ASSERT_EQ(parts, whole) << "split from " << from << " in " << splits.size() << " of "
                              << shown(text) << "\nwhole: " << shown(whole.console + whole.fault)
                              << "\nparts: " << shown(parts.console + parts.fault);
    }
  }
}

TEST(SectorDataInParts, ReadAsTheWholeFile) {
  // 130 accepted lines, so that the progress updates fall in any part.
  std::string many = "Sector  Warps\r\n\n";
  for (int s = 1; s <= 130; ++s) {
    many += std::to_string(s) + " " + std::to_string(s % 130 + 1) + (s % 7 == 0 ? "\r\n" : "\n");
    if (s % 40 == 0) many += "0 heading\n   \n";
  }
  // The text with `line` put in after the line that ends after byte `at`.
  const auto with_line = [](const std::string& text, std::size_t at, const std::string& line) {
    const std::size_t start = text.find('\n', at) + 1;
    return text.substr(0, start) + line + text.substr(start);
  };
  const std::string long_line = "7 " + std::string(300, '1') + " 8\n";
  const std::string piece = "9" + std::string(253, ' ') + "\n";  // a piece, then an empty line
  struct Case {
    std::uint16_t n;
    std::string text;
  };
  const std::vector<Case> cases = {
      {200, many},
      {200, many + "131 x\n"},                // a bad warp at the end
      {200, "5 1 2\n" + many},                // 5 twice, across the parts
      {200, with_line(many, 400, "+7 1\n")},  // spelled otherwise
      {200, with_line(many, 300, "0012 x\n") + "201\n"},
      {200, with_line(many, 500, "88 0\n")},
      {200, with_line(many, 600, "300 1\n")},  // beyond the table
      {200, many + "\xEF\xBB\xBF"
                   "140 2\n\xEF\xBB\xBF\xEF\xBB\xBF"
                   "141\n\xEF\xBB"
                   "142\n"},
      {200, "\xEF\xBB\xBF" + many + "150 1"},  // no line feed at the end
      {20, "1 2\n" + long_line + "2 1\n" + piece + "\n3 4 x\n"},
      {20, "1 2\n" + piece + "7 1\n" + long_line + "3\r\n"},
      {20, "1\n7\n" + long_line},  // a duplicate in the pieces of a long line
      // Duplicates far from the lines before them.
      {20, "5 1\n" + std::string(300, '\n') + "2 1\n" + std::string(253, '\n') + "3 1\n" +
               std::string(254, '\n') + "4 1\n5 2\n"},
      {20, "5 1\n2 1\n" + std::string(254, '\n') + "5 2\n"},
      // A line that starts like a file in UTF-16 or UTF-32 is read as bytes.
      {20,
       "1 2\n\xFF\xFE"
       "3 4\n5 1\n\xFE\xFF\n"},
      // A line of no warps once the blocks are full.
      {20, "1 2 3 4\n2 1 3 4\n3 1\n4\n5 1 2 3\n6\n7 1 2 3 4 5 6 7\n8\n"},
      {20, ""},
      {20, "\n"},
      {20, "3"},
      {20, "3 4\n"},
      {20, "3 4\n3\n"},
      {20, "\n\n\n4 5\n\n"},
      {20, std::string("\xFF\xFE"
                       "3\0 \0"
                       "4\0\n\0"
                       "5\0\n\0",
                       14)},  // UTF-16: read whole
      {20, std::string("\0\0\xFE\xFF\0\0\0"
                       "3\0\0\0\n",
                       12)},
  };
  for (const Case& c : cases) expect_parts_read_as_whole(c.n, c.text);
  // A sector loaded before the read, whose line is in any part.
  expect_parts_read_as_whole(20, "1 2\n2 1\n3 1\n4 1\n5 1\n", 4);
  // A sector with warps before the read: its line's warps follow them.
  expect_parts_read_as_whole(20, "1 2\n2 1\n3 1 2\n4 1\n5 1\n", 0, std::string::npos, 3);
  // A read that fails in the first part or a later one.
  for (const std::size_t fails_at : {std::size_t{7}, std::size_t{300}, many.size() - 3}) {
    expect_parts_read_as_whole(200, many, 0, fails_at);
  }
}

TEST(SectorDataInParts, ManyLinesReadAsTheWholeFile) {
  // More lines than a later part hands over at a time, in shuffled order,
  // with lists of no warps up to twice a block, and a sector with warps
  // before the read late in the file; then the same with a duplicate at its end.
  constexpr std::uint16_t kSectors = 1500;
  std::string text;
  for (std::uint32_t i = 0; i < kSectors; ++i) {
    const std::uint32_t s = i * 1009 % kSectors + 1;
    text += std::to_string(s);
    for (std::uint32_t k = 0; k < i % 9; ++k) {
      text += ' ';
      text += std::to_string((s * 7 + k * 13) % kSectors + 1);
    }
    text += '\n';
  }
  const auto late = static_cast<std::uint16_t>(1100u * 1009 % kSectors + 1);
  for (const std::string& file : {text, text + "1 2\n"}) {
    const Outcome whole = outcome_of(kSectors, file, {}, 0, std::string::npos, late);
    const std::size_t size = file.size();
    for (const std::vector<std::size_t>& splits : {std::vector<std::size_t>{0},
                                                   {size / 4},
                                                   {size / 2},
                                                   {size / 4, size / 2, size * 3 / 4},
                                                   {0, size / 3, size * 2 / 3},
                                                   {size / 8, size - 1}}) {
      ASSERT_EQ(outcome_of(kSectors, file, splits, 0, std::string::npos, late), whole)
          << splits.size() << " splits from " << splits.front();
    }
  }
}

TEST(SectorDataInParts, SeedsReadAsTheWholeFile) {
  const std::vector<std::string> seeds = fuzz_corpus("sector_data");
  ASSERT_FALSE(seeds.empty()) << "no seeds in " KESTRINE_SOURCE_DIR "/fuzz/corpus/sector_data";
  for (const std::string& seed : seeds) {
    for (const std::uint16_t n : {std::uint16_t{9}, std::uint16_t{1000}}) {
      expect_parts_read_as_whole(n, seed.substr(std::min<std::size_t>(2, seed.size())));
    }
  }
}

}  // namespace
}  // namespace kestrine
