// The port data file: its refusals (through both data reporters), its counter,
// and the classes and capacities it gives, seen in the report.
#include "expect.h"

namespace e2e {
namespace {

constexpr std::string_view kGood = " 1 100% 1 100% 1 100%";  // the three products of a good line

struct BadPorts {
  std::string name;
  std::string ports;
  unsigned long line;
  std::string text;
  bool sector_reporter = false;  // 101 and 103 are told as bad sector data
  std::string detail = "";
  std::vector<std::string> more_args = {};
};

std::vector<Case> port_error_cases() {
  const std::string good5 = "5" + std::string(kGood) + "\n";
  const std::string no_percent = "5 100 100";
  const std::string one_percent = "5 100 100% 200 100";
  const std::string no_mark = "5 100% 1 100% 1 100%";
  const std::string no_quantity = "5 1 100% 100% 1 100%";
  const std::string no_equipment = "5 1 100% 1 100%";
  // Of the third section only its last 24 characters count: with 20 blanks after
  // it, the quantity is outside them.
  const std::string quantity_outside_window = "5 1 100% 1 100% 800 25%" + std::string(20, ' ');
  // A first section of 232 blanks makes the line 254 characters long; the rest,
  // "abc", is the next line, skipped.
  const std::string long_line = "5" + std::string(232, ' ') + std::string(kGood) + "abc\n";

  std::vector<BadPorts> bad = {
      {"sector_above_count", "11" + std::string(kGood) + "\n", 1, "11", true, exceeds(10)},
      {"sector_repeated", good5 + good5, 2, "5", true, std::string(kDuplicate)},
      {"sector_lower_than_the_previous", good5 + "3" + std::string(kGood) + "\n", 2, "3", true,
       std::string(kDuplicate)},
      {"count_checked_before_the_layout", "11 junk\n", 1, "11", true, exceeds(10)},
      {"order_checked_before_the_layout", good5 + "5 junk\n", 2, "5", true,
       std::string(kDuplicate)},
      {"line_without_percent", no_percent + "\n", 1, no_percent},
      {"line_with_one_percent", one_percent + "\n", 1, one_percent},
      {"first_section_without_mark_token", no_mark + "\n", 1, no_mark},
      {"section_without_quantity", no_quantity + "\n", 1, no_quantity},
      {"empty_third_section", no_equipment + "\n", 1, no_equipment},
      {"crlf_line_end_is_not_part_of_the_text", no_equipment + "\r\n", 1, no_equipment},
      {"last_line_without_line_feed_is_read", good5 + "6 1 100%", 2, "6 1 100%"},
      {"quantity_outside_the_24_character_window", quantity_outside_window + "\n", 1,
       quantity_outside_window},
      {"quantity_double_zero", "5 00 100% 1 100% 1 100%\n", 1, "00"},
      {"quantity_letters", "5 1 100% abc 100% 1 100%\n", 1, "abc"},
      {"quantity_reads_its_last_6_characters", "5 1 100% 1 100% 1000000 100%\n", 1, "000000"},
      {"quantity_checked_before_percentage", "5 00 x% 1 100% 1 100%\n", 1, "00"},
      {"products_checked_in_order", "5 1 x% abc 100% 1 100%\n", 1, "x"},
      {"percentage_letter", "5 1 x% 1 100% 1 100%\n", 1, "x"},
      {"percentage_zero_point_zero", "5 1 0.0% 1 100% 1 100%\n", 1, "0.0"},
      {"percentage_negative", "5 1 100% 1 -5% 1 100%\n", 1, "-5"},
      {"percentage_inf_is_no_number", "5 1 inf% 1 100% 1 100%\n", 1, "inf"},
      {"percentage_nan_is_no_number", "5 1 100% 1 nan% 1 100%\n", 1, "nan"},
      {"percentage_hexadecimal_is_no_number", "5 1 100% 1 100% 1 0x1%\n", 1, "0x1"},
      {"percentage_reads_its_last_4_characters", "5 1 1000% 1 100% 1 100%\n", 1, "000"},
      {"text_after_the_third_percentage", "5 1 100% 1 100%   800  25%  xyz\n", 1, "xy"},
      {"as_reported_still_checks_percentage",
       "5 1 0.0% 1 100% 1 100%\n",
       1,
       "0.0",
       false,
       "",
       {"/a"}},
      {"skipped_lines_count_for_line_numbers",
       "Sector  Fuel Ore  Organics  Equipment\n\n   \n------------\n0 1 2 3\n5 1 100%\n", 6,
       "5 1 100%"},
      {"rest_of_a_long_line_is_the_next_line", long_line + "4" + std::string(kGood) + "\n", 3, "4",
       true, std::string(kDuplicate)},
  };

  std::vector<Case> cases;
  for (const auto& b : bad) {
    std::vector<std::string> args = with_universe({"/n10"});
    args.insert(args.end(), b.more_args.begin(), b.more_args.end());
    Screen screen;
    screen.loaded(progress(0), 10, "");
    if (b.sector_reporter)
      screen.sector_error(b.line, b.text, b.detail);
    else
      screen.port_error(b.line, b.text, b.detail);
    cases.push_back(single(b.name, universe("", b.ports), args, screen, 2, {empty_report()}));
  }
  return cases;
}

std::vector<Case> port_reading_cases() {
  std::vector<Case> cases;

  // The sample lines of a port chart: 123 and 124 trade Organics and Equipment,
  // 123 and 127 both sell Equipment.
  const std::string sample =
      "Sector    Fuel Ore    Organics   Equipment\n"
      "------------------------------------------\n"
      "  123 - 1200  30% - 2500 100%   800  25%\n"
      "  124   100   0%  1520  76% -3000 100%\n"
      "  127   656   1%     1   0%     7   7%\n";
  const std::string sample_sectors = "123 124 127\n124 123\n127 123\n";
  const std::string screen = Screen().loaded(progress(127), 200, progress(127)).searched(200, 2);
  cases.push_back(single(
      "sample_lines_estimated", universe(sample_sectors, sample),
      with_universe({"/n200", "/txBS_xSB", "/txxS_xxS"}), screen, 0,
      {report_file(
          report({{entry(123, "BBS", 4000, 2500, 3200), entry(124, "SSB", 10000, 2000, 3000)},
                  {entry(123, "BBS", 4000, 2500, 3200), entry(127, "SSS", 65535, 100, 100)}}))}));
  cases.push_back(single(
      "sample_lines_as_reported", universe(sample_sectors, sample),
      with_universe({"/n200", "/txBS_xSB", "/txxS_xxS", "/a"}), screen, 0,
      {report_file(report({{entry(123, "BBS", 1200, 2500, 800), entry(124, "SSB", 100, 1520, 3000)},
                           {entry(123, "BBS", 1200, 2500, 800), entry(127, "SSS", 656, 1, 7)}}))}));

  // Every sector warps to itself, and with both Equipment types selected each
  // port pairs with itself, so the report shows what each line was read as.
  struct Probe {
    std::string line;
    std::string letters;
    unsigned fuel, organics, equipment;
  };
  const std::vector<Probe> probes = {
      {"1   100   0%  0 0%  5  99%", "SSS", 10000, 0, 0},  // 0 % taken as 1 %; 5.05 rounds to 0
      {"2 655 1% 656 1% 250 250%", "SSS", 65500, 65535, 250},
      {"3 -1200 100% - 1200 100% -0 100%", "BBB", 1200, 1200, 0},
      // The buy mark and the value of a quantity come from its last 6 characters.
      {"4 - 1234 1e2% 1234567 100% -1234567 100%", "BSS", 1234, 37959, 37959},
      // Two '%' only: the last token's last character is dropped all the same.
      {"5 100 100% 100 100%   800 25", "SSS", 100, 100, 40000},
      // Only the last '0' of 800 lies in the last 24 characters.
      {"6 100 100% 100 100% 800 25%" + std::string(19, ' '), "SSS", 100, 100, 0},
      {"7" + std::string(30, ' ') + "- 500 100%" + std::string(30, ' ') + "-500 100% 500 100%",
       "BBS", 500, 500, 500},
      {"8 - 100 50% 100 50% -100 50%\r", "BSB", 200, 200, 200},
      // Divided first, 55 / 1.1 * 100 is just below 5000.
      {"9 55 1.1% 11 1.1% 7 7%", "SSS", 4900, 1000, 100},
  };
  std::string sectors, ports = "Sector Fuel Organics Equipment\n";
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    unsigned s = static_cast<unsigned>(i + 1);
    sectors += std::to_string(s) + " " + std::to_string(s) + "\n";
    ports += probes[i].line + "\n";
    std::string e =
        entry(s, probes[i].letters, probes[i].fuel, probes[i].organics, probes[i].equipment);
    pairs.push_back({e, e});
  }
  cases.push_back(single("classes_and_capacities", universe(sectors, ports),
                         with_universe({"/n20", "/txxB_xxB", "/txxS_xxS"}),
                         Screen().loaded(progress(9), 20, progress(9)).searched(20, 9), 0,
                         {report_file(report(pairs))}));

  // The counter shows the sector of every 50th port line and at the end the
  // number read from the last line that had a token, 0 after a heading.
  std::string many = "Sector Fuel Organics Equipment\n";
  for (unsigned s = 1; s <= 120; ++s) many += std::to_string(s) + std::string(kGood) + "\n";
  cases.push_back(single("counter_every_50_port_lines", universe("", many),
                         with_universe({"/n120"}),
                         Screen()
                             .loaded(progress(0), 120, progress(50) + progress(100) + progress(120))
                             .searched(120, 0),
                         0, {empty_report()}));
  cases.push_back(
      single("counter_ends_on_0_after_a_heading",
             universe("", "5" + std::string(kGood) + "\n-----\n"), with_universe({"/n10"}),
             Screen().loaded(progress(0), 10, progress(0)).searched(10, 0), 0, {empty_report()}));
  cases.push_back(single("port_line_for_the_last_sector", universe("", "10" + std::string(kGood)),
                         with_universe({"/n10"}),
                         Screen().loaded(progress(0), 10, progress(10)).searched(10, 0), 0,
                         {empty_report()}));
  return cases;
}

E2E_CASES(PortData, port_error_cases);
E2E_CASES(PortReading, port_reading_cases);

}  // namespace
}  // namespace e2e
