#include "ports/port_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <streambuf>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "base/test_inputs.h"
#include "ports/port_line_reference.h"

namespace kestrine {
namespace {

struct Read {
  SectorTable table;
  std::string console;
};

Read read_ports(const std::string& text, bool as_reported = false, std::uint16_t n = 1000) {
  Read read;
  read.table.resize(n);
  std::istringstream in(text);
  std::ostringstream out;
  ProgressCounter progress(out);
  read_port_file(in, read.table, as_reported, progress);
  read.console = out.str();
  return read;
}

std::string fault_of(const std::string& text, bool as_reported = false) {
  try {
    read_ports(text, as_reported);
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.status(), 2) << fault.text();
    return fault.text();
  }
  return "accepted";
}

PortRecord port_of(const std::string& line, bool as_reported = false) {
  return parse_port_line(line, 1, as_reported);
}

const char kSample[] =
    "Sector    Fuel Ore    Organics   Equipment\n"
    "------------------------------------------\n"
    "  123 - 1200  30% - 2500 100%   800  25%\n"
    "  124   100   0%  1520  76% -3000 100%\n"
    "  127   656   1%     1   0%     7   7%\n";

TEST(PortData, SampleLines) {
  const Read estimated = read_ports(kSample);
  EXPECT_EQ(estimated.table.sector(123).port(), (PortRecord{PortClass::BBS, 4000, 2500, 3200}));
  EXPECT_EQ(estimated.table.sector(124).port(), (PortRecord{PortClass::SSB, 10000, 2000, 3000}));
  EXPECT_EQ(estimated.table.sector(127).port(), (PortRecord{PortClass::SSS, 65535, 100, 100}));
  EXPECT_FALSE(estimated.table.sector(125).has_port());
  EXPECT_EQ(estimated.console, "\b\b\b\b\b  127");

  const Read reported = read_ports(kSample, true);
  EXPECT_EQ(reported.table.sector(123).port(), (PortRecord{PortClass::BBS, 1200, 2500, 800}));
  EXPECT_EQ(reported.table.sector(124).port(), (PortRecord{PortClass::SSB, 100, 1520, 3000}));
  EXPECT_EQ(reported.table.sector(127).port(), (PortRecord{PortClass::SSS, 656, 1, 7}));
}

TEST(PortData, CapacityEstimate) {
  struct Case {
    std::uint16_t quantity;
    double percentage;
    std::uint16_t capacity;
  };
  const Case cases[] = {
      {1200, 30, 4000},      {1250, 30, 4100},  {5, 99, 0},
      {655, 1, 65500},       {656, 1, 65535},   {0, 1, 0},
      {1234, 100, 1234},     {1234, 250, 1234}, {1, 3, 0},
      {300, 3, 10000},       {999, 0.5, 65535}, {10, 0.5, 2000},
      {65535, 99.99, 65535},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(estimate_capacity(c.quantity, c.percentage), c.capacity)
        << c.quantity << " at " << c.percentage;
  }
}

// Whole percentages are worked out in integers; they must agree with the
// general estimate everywhere, the rounding near the largest capacity included.
TEST(PortData, WholePercentageEstimateAgreesEverywhere) {
  // Every percentage under 100, and two above, where both return the quantity.
  std::vector<std::uint32_t> percentages = {100, 999};
  for (std::uint32_t p = 1; p < 100; ++p) percentages.push_back(p);
  for (const std::uint32_t percentage : percentages) {
    for (std::uint32_t quantity = 0; quantity <= 65535; ++quantity) {
      const auto q = static_cast<std::uint16_t>(quantity);
      ASSERT_EQ(estimate_capacity(q, percentage), estimate_capacity(q, double(percentage)))
          << quantity << " at " << percentage;
    }
  }
}

TEST(PortData, ProductFields) {
  struct Case {
    const char* line;
    PortRecord port;
  };
  const Case cases[] = {
      // A lone "-" or one joined to the quantity marks a bought product.
      {"1 -1200 100% -   10 100%    7 100%", {PortClass::BBS, 1200, 10, 7}},
      {"1 - 1200 100% 10 100%  -7 100%", {PortClass::BSB, 1200, 10, 7}},
      {"1 -0 0% 1 100% 1 100%", {PortClass::BSS, 0, 1, 1}},
      // Only a mark token that is a lone "-" counts, also at a section's start.
      {"1 x- 5 100% -x 5 100% 5 100%", {PortClass::SSS, 5, 5, 5}},
      {"1 5 100%- 5 100%- 5 100%", {PortClass::SBB, 5, 5, 5}},
      // Only the last six characters of a quantity count, for its mark too.
      {"1 -123456 100% 1 100% 1 100%", {PortClass::SSS, 57920, 1, 1}},
      {"1 12-00 100% 1 100% 1 100%", {PortClass::BSS, 2, 1, 1}},
      // Only the last three characters before the '%' of a percentage count.
      {"1 900 1030% 1 100% 1 100%", {PortClass::SSS, 3000, 1, 1}},
      {"1 100 2.5% 1 100% 1 100%", {PortClass::SSS, 4000, 1, 1}},
      // Section 3 needs no third '%': its last character is dropped all the same.
      {"1 5 100% 5 100% 800 25", {PortClass::SSS, 5, 5, 40000}},
      // Only the last 24 characters of section 3 are looked at.
      {"1 5 100% 5 100% 800 25%                   ", {PortClass::SSS, 5, 5, 0}},
      // Long first sections are read whole.
      {"1                              5 100% 5 100% 5 100%", {PortClass::SSS, 5, 5, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(port_of(c.line), c.port) << c.line;
  EXPECT_EQ(port_of("1 5 10% 5 10% 5 10%", true), (PortRecord{PortClass::SSS, 5, 5, 5}));
}

void expect_same_as_reference(std::string_view line, std::uint64_t line_number, bool as_reported) {
  const reference::Outcome lean =
      reference::outcome_of([&] { return parse_port_line(line, line_number, as_reported); });
  const reference::Outcome kept = reference::outcome_of(
      [&] { return reference::parse_port_line(line, line_number, as_reported); });
  ASSERT_EQ(lean, kept) << "\"" << line << "\"" << (as_reported ? " as reported" : "");
}

// The one-pass reading of plain sections, and the general reading it hands the
// rest to, give what the reference reading gives: each section in turn made of
// every short text of a small alphabet (the others plain), some longer ones,
// and the lines of the fuzz targets' seeds.
TEST(PortData, ReadingAgreesWithTheReference) {
  std::vector<std::string> sections = {""};
  add_every_text(" -09%.", 5, sections);
  // Signs, tabs and letters, which the one-pass reading takes in long tokens.
  add_every_text(" -+05.\tx", 4, sections);
  for (const char* text :
       {" 12345 100", " -65535 99", " 65536 1", " - 100000 5", " 1 0.5", " 00 0", " 7 00",
        " 123456 1", "-5 5", "   5 1000", " 5 10 ", " 5 10%   ", " 5 1e1",
        "   - 7 50                 ", " x 5 10", " 800 25%                   ",
        // Spellings of a quantity's last six characters and a percentage's last three.
        " 000002514 +50", "   - xy004864   .80", " -+271 18", " \t1022 578", " 5 00016",
        " 65535 1030", " -12345 9.7", " 77 90.", " 77 +.5", " 77 1..", " x-5 5", " --5 5", " 5 x10",
        " 5 -.5", " 5 +0", " 5 0.0", " 5 .", " 12-00 50"}) {
    sections.emplace_back(text);
  }
  const std::string plain[] = {" - 100 50%", " 200 100%", " - 300 25%"};
  for (const bool as_reported : {false, true}) {
    for (const std::string& section : sections) {
      expect_same_as_reference("1" + section + "%" + plain[1] + plain[2], 1, as_reported);
      expect_same_as_reference("1" + plain[0] + section + "%" + plain[2], 2, as_reported);
      expect_same_as_reference("1" + plain[0] + plain[1] + section, 3, as_reported);
    }
  }

  // The port line target's seeds: byte 0 chooses the capacities and the line
  // number, as the target reads them.
  const std::vector<std::string> line_seeds = fuzz_corpus("port_line");
  ASSERT_FALSE(line_seeds.empty()) << "no seeds in " KESTRINE_SOURCE_DIR "/fuzz/corpus/port_line";
  for (const std::string& seed : line_seeds) {
    if (seed.empty()) continue;
    const auto flags = static_cast<unsigned char>(seed[0]);
    expect_same_as_reference(std::string_view(seed).substr(1), 1 + (flags >> 1), flags & 1);
  }
  const std::vector<std::string> file_seeds = fuzz_corpus("port_file");
  ASSERT_FALSE(file_seeds.empty()) << "no seeds in " KESTRINE_SOURCE_DIR "/fuzz/corpus/port_file";
  for (const std::string& seed : file_seeds) {
    for (const std::string_view line : lines_of_input(seed)) {
      for (const bool as_reported : {false, true}) expect_same_as_reference(line, 1, as_reported);
    }
  }
}

TEST(PortData, ClassOfEveryCombinationOfMarks) {
  for (int marks = 0; marks < 8; ++marks) {
    std::string line = "1";
    std::string letters;
    for (const int bit : {4, 2, 1}) {
      const bool bought = (marks & bit) != 0;
      line += bought ? " -5 100%" : " 5 100%";
      letters += bought ? 'B' : 'S';
    }
    EXPECT_EQ(class_letters(port_of(line).port_class), letters) << line;
  }
}

TEST(PortData, Faults) {
  const std::string heading = "\n\nBad port data on line ";
  struct Case {
    std::string text;
    std::string fault;
  };
  const std::vector<Case> cases = {
      {"  1 - 5 10\n", heading + "1:   1 - 5 10\n\n"},
      {"  1 - 5 10% 7 10\n", heading + "1:   1 - 5 10% 7 10\n\n"},
      // The sector number serves as the first mark token; without it there is none.
      {"1 10% 7 10% 9 10%\n", heading + "1: 1 10% 7 10% 9 10%\n\n"},
      {"1\t5 10% 7 10% 9 10%\n", heading + "1: 1\t5 10% 7 10% 9 10%\n\n"},
      {"1 - 5 10% 10% 9 10%\n", heading + "1: 1 - 5 10% 10% 9 10%\n\n"},
      {"1 - 5 10% 7 10% 800 25%                    \n",
       heading + "1: 1 - 5 10% 7 10% 800 25%                    \n\n"},
      {"1 - 00 10% 7 10% 9 10%\n", heading + "1: 00\n\n"},
      {"1 - x 10% 7 10% 9 10%\n", heading + "1: x\n\n"},
      {"1 - 65536 10% 7 10% 9 10%\n", heading + "1: 65536\n\n"},  // 16 bits of it are 0
      {"1 - 5 x% 7 10% 9 10%\n", heading + "1: x\n\n"},
      {"1 - 5 00% 7 10% 9 10%\n", heading + "1: 00\n\n"},
      {"1 - 5 0.0% 7 10% 9 10%\n", heading + "1: 0.0\n\n"},
      {"1 - 5 inf% 7 10% 9 10%\n", heading + "1: inf\n\n"},
      {"1 - 5 -5% 7 10% 9 10%\n", heading + "1: -5\n\n"},
      {"1 - 5 10% 7 10% 800 25% xyz\n", heading + "1: xy\n\n"},
      {"Heading\n\n---\n1 - 5 10% 7 10% 9 10%\n1 - 5 10% 7 10% 9 10%\n",
       "\n\nBad sector data on line 5: 1\n\nDuplicate sector data.\n"},
      {"5 - 5 10% 7 10% 9 10%\n3 - 5 10% 7 10% 9 10%\n",
       "\n\nBad sector data on line 2: 3\n\nDuplicate sector data.\n"},
      {"1001 x\n", "\n\nBad sector data on line 1: 1001\n\nExceeds number of sectors (1000).\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(fault_of(c.text), c.fault) << c.text;
  EXPECT_EQ(fault_of("1 - 5 0.0% 7 10% 9 10%\n", true), heading + "1: 0.0\n\n");
}

TEST(PortData, LinesAndProgress) {
  // A last line without a line feed is read; sector N is accepted.
  EXPECT_TRUE(read_ports("1000 - 5 100% 5 100% 5 100%").table.sector(1000).has_port());
  // A trailing heading leaves its 0 on the display.
  EXPECT_EQ(read_ports("7 - 5 100% 5 100% 5 100%\n---\n").console, "\b\b\b\b\b    0");
  EXPECT_EQ(read_ports("").console, "\b\b\b\b\b    0");

  std::string lines;
  for (int s = 1; s <= 120; ++s) lines += std::to_string(s) + " - 5 100% 5 100% 5 100%\n";
  EXPECT_EQ(read_ports(lines).console, "\b\b\b\b\b   50\b\b\b\b\b  100\b\b\b\b\b  120");

  // A line longer than 254 characters is two lines; the rest starts with no number.
  const std::string long_line = std::string("2") + std::string(224, ' ') +
                                " - 5 100% 5 100% 5 100%" + std::string(6, ' ') + "x\n";
  EXPECT_TRUE(read_ports(long_line).table.sector(2).has_port());
}

// A stream of `data` whose read after its end fails, as a disk error would.
class FailingAfter : public std::streambuf {
 public:
  explicit FailingAfter(std::string data) : data_(std::move(data)) {
    setg(data_.data(), data_.data(), data_.data() + data_.size());
  }

 protected:
  int_type underflow() override { throw std::ios_base::failure("read error"); }
  pos_type seekoff(off_type offset, std::ios_base::seekdir from, std::ios_base::openmode) override {
    const off_type base = from == std::ios_base::beg   ? 0
                          : from == std::ios_base::cur ? gptr() - eback()
                                                       : egptr() - eback();
    return seekpos(pos_type(base + offset), std::ios_base::in);
  }
  pos_type seekpos(pos_type at, std::ios_base::openmode) override {
    const off_type offset = at;
    if (offset < 0 || offset > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + offset, egptr());
    return at;
  }

 private:
  std::string data_;
};

struct Outcome {
  SectorTable table;
  std::string console;
  int status = 0;  // of the fault; 0 for none
  std::string fault;
};

// One reading of the port file, as `read` does it into a table of n sectors.
Outcome outcome_of(const std::function<void(SectorTable&, ProgressCounter&)>& read,
                   std::uint16_t n) {
  Outcome outcome;
  outcome.table.resize(n);
  std::ostringstream out;
  ProgressCounter progress(out);
  try {
    read(outcome.table, progress);
  } catch (const Fault& fault) {
    outcome.status = fault.status();
    outcome.fault = fault.text();
  }
  outcome.console = out.str();
  return outcome;
}

// The reading ahead gives what the reading in the phase gives: the same ports,
// the same console bytes and the same fault, read whole and read in two parts
// split at every line start. `fails` makes the read after the text fail.
void expect_read_ahead_agrees(const std::string& text, std::uint16_t n, bool as_reported,
                              bool fails = false) {
  const auto stream = [&]() -> std::unique_ptr<std::istream> {
    if (!fails) return std::make_unique<std::istringstream>(text);
    struct Failing : std::istream {
      explicit Failing(const std::string& data) : std::istream(nullptr), buffer(data) {
        rdbuf(&buffer);
      }
      FailingAfter buffer;
    };
    return std::make_unique<Failing>(text);
  };
  const Outcome in_phase = outcome_of(
      [&](SectorTable& table, ProgressCounter& progress) {
        const std::unique_ptr<std::istream> in = stream();
        read_port_file(*in, table, as_reported, progress);
      },
      n);
  // Read whole, and in parts: in the smaller tables, where the capacities are
  // estimated, in two split at every line start and in three split at every
  // fifth and before it; with a failing read, in two split at the middle. (Each
  // part takes a thread, which must be kept from making the test slow.)
  std::vector<std::optional<std::vector<std::uint64_t>>> splits = {std::nullopt};
  if (fails) splits.emplace_back(std::vector<std::uint64_t>{text.size() / 2});
  std::size_t line_starts = 0;
  for (std::size_t i = 0; n <= 4096 && !as_reported && !fails && i < text.size(); ++i) {
    if (i != 0 && text[i - 1] != '\n') continue;
    splits.emplace_back(std::vector<std::uint64_t>{i});
    if (line_starts++ % 5 == 0) splits.emplace_back(std::vector<std::uint64_t>{i / 3, i});
  }
  for (const std::optional<std::vector<std::uint64_t>>& split : splits) {
    const Outcome ahead = outcome_of(
        [&](SectorTable& table, ProgressCounter& progress) {
          const std::unique_ptr<std::istream> in = stream();
          PortFileReadAhead::OpenAgain open_again;
          if (split) open_again = stream;
          PortFileReadAhead reading(*in, n, as_reported, open_again,
                                    split ? *split : std::vector<std::uint64_t>{});
          reading.apply(table, progress);
        },
        n);
    std::ostringstream name;
    name << '"' << text.substr(0, 60) << "\" (" << text.size() << " bytes, " << n << " sectors"
         << (as_reported ? ", as reported" : "") << (fails ? ", failing" : "");
    if (split) {
      name << ", split from";
      for (const std::uint64_t at : *split) name << " " << at;
    }
    name << ")";
    ASSERT_EQ(ahead.status, in_phase.status) << name.str();
    ASSERT_EQ(ahead.fault, in_phase.fault) << name.str();
    ASSERT_EQ(ahead.console, in_phase.console) << name.str();
    for (std::uint32_t s = 1; s <= n; ++s) {
      const auto sector = static_cast<std::uint16_t>(s);
      if (ahead.table.sector(sector) == in_phase.table.sector(sector)) continue;
      ASSERT_EQ(ahead.table.sector(sector), in_phase.table.sector(sector))
          << name.str() << " sector " << s;
    }
  }
}

std::string port_line(int sector, std::string_view products = " - 5 10% 70 100% 900 25%") {
  return std::to_string(sector) + std::string(products) + "\n";
}

TEST(PortData, ReadAheadAgreesWithReadingInPhase) {
  // 120 ports, and the same with a bad line first, at a line that shows its
  // sector (the 50th port), after it, and last: bad products, a sector above
  // the count or out of order, a heading.
  const auto ports = [](int bad_at, const std::string& bad) {
    std::string text = "Sector  Fuel Ore  Organics  Equipment\n---\n";
    for (int i = 1; i <= 120; ++i) {
      text += i == bad_at ? bad : port_line(i * 3);
    }
    return text;
  };
  std::vector<std::string> texts = {"",
                                    "\n",
                                    kSample,
                                    "7 - 5 100% 5 100% 5 100%\n---\n",
                                    "1000 - 5 100% 5 100% 5 100%",
                                    "1001 x\n",
                                    "-3 x\n"};
  for (const int bad_at : {1, 50, 51, 100, 120}) {
    for (const std::string& bad :
         {port_line(bad_at * 3, " - 5 10"), port_line(bad_at * 3, " - x 10% 7 10% 9 10%"),
          port_line(bad_at * 3, " - 5 10% 7 10% 9 10% 800 25% xyz"), port_line(1000),
          port_line(1001), port_line(bad_at * 3 - 3), std::string("0 heading\n")}) {
      texts.push_back(ports(bad_at, bad));
    }
  }
  // CR LF, a UTF-8 mark, UTF-16, a long line, lines of no port among the ports.
  std::string crlf;
  for (int i = 1; i <= 60; ++i) crlf += std::to_string(i) + " - 5 10% 7 10% 9 10%\r\n";
  texts.push_back(crlf);
  texts.push_back(std::string("\xEF\xBB\xBF") + kSample);
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string(kSample)) utf16 += std::string{c, '\0'};
  texts.push_back(utf16);
  texts.push_back(std::string("2") + std::string(300, ' ') + " - 5 100% 5 100% 5 100%\n" +
                  port_line(3));
  // Marks at the starts of later lines: a UTF-8 one is dropped, others are text.
  texts.push_back(port_line(1) + "\xEF\xBB\xBF" + port_line(2) + "\xEF\xBB\xBF\xEF\xBB\xBF" +
                  port_line(3) + port_line(4));
  texts.push_back(port_line(1) + "\xFF\xFE" + port_line(2) + port_line(3) +
                  std::string("\0x\n", 3) + port_line(4));
  // A line of 254 characters and its line feed, which ends an empty line.
  texts.push_back(port_line(1) + std::string(254, 'x') + "\n" + port_line(2) + port_line(3));
  std::string mixed;
  for (int i = 1; i <= 200; ++i) mixed += i % 3 ? port_line(i) : "x\n\n   \n";
  texts.push_back(mixed);

  for (const std::string& text : texts) {
    for (const std::uint16_t n : {std::uint16_t{1000}, std::uint16_t{65535}}) {
      expect_read_ahead_agrees(text, n, false);
      expect_read_ahead_agrees(text, n, true);
      expect_read_ahead_agrees(text, n, false, true);
    }
  }

  // The port file target's seeds: bytes 0-1 give the sector count (here from
  // their low twelve bits alone), byte 2 the capacities.
  const std::vector<std::string> seeds = fuzz_corpus("port_file");
  ASSERT_FALSE(seeds.empty()) << "no seeds in " KESTRINE_SOURCE_DIR "/fuzz/corpus/port_file";
  for (const std::string& seed : seeds) {
    if (seed.size() < 3) continue;
    const unsigned count =
        static_cast<unsigned char>(seed[0]) | (static_cast<unsigned char>(seed[1]) & 0x0F) << 8;
    const auto n = static_cast<std::uint16_t>(count == 0 ? 4096 : count);
    expect_read_ahead_agrees(seed.substr(3), n, (seed[2] & 1) != 0);
    expect_read_ahead_agrees(seed.substr(3), n, false, true);
  }
}

}  // namespace
}  // namespace kestrine
