// The report as CSV ("/f") and the explanation of a sector's neighbours ("/w"),
// which the reduced build refuses as unknown switches.
#include "expect.h"

namespace e2e {
namespace {

// The trailing space belongs to each of these messages: refused() puts the offending text straight
// behind it, so a bare "/f" is expected to leave a line that ends in that space.
constexpr std::string_view kParameter = "Invalid parameter: ";
constexpr std::string_view kFormat = "Invalid report format: ";
constexpr std::string_view kExplain = "Invalid sector to explain: ";

// Thirteen columns: six for the primary port, the same six for its partner, and one for the types.
// A pair found by several types stays on one row, with the type names separated by spaces in the
// last column.
constexpr std::string_view kCsvHeader =
    "primary,primary_port,primary_fuel_ore,primary_organics,primary_equipment,"
    "primary_from_binary,partner,partner_port,partner_fuel_ore,partner_organics,"
    "partner_equipment,partner_from_binary,types\n";

// In the reduced build a run with "/f" or "/w" is refused at the first of
// them, before any file is touched; other runs are the same in both builds.
Case full_build_only(Case c) {
  // Runs are judged one by one, since a case may mix them: where a first run has no "/f" and a
  // second has "/fcsv", the first keeps its expectations and only the second becomes a refusal.
  if (!reduced_build()) return c;
  for (Run& run : c.runs) {
    for (const std::string& arg : run.args) {
      // The length test must come first, because arg[1] is read below. Both '/' and '-' introduce
      // a switch.
      if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) continue;
      const char letter = arg[1];
      if (letter != 'f' && letter != 'F' && letter != 'w' && letter != 'W') continue;
      // The refusal names only the lead character and the letter, as typed: "-Fcsv2" is expected
      // back as "-F".
      run.out = refused(kParameter, arg.substr(0, 2));
      run.status = 1;
      run.files.clear();
      break;
    }
  }
  return c;
}

// Each table in this file passes through here last, so its expectations are written for the full
// build alone.
std::vector<Case> with_reduced_build(std::vector<Case> cases) {
  for (Case& c : cases) c = full_build_only(std::move(c));
  return cases;
}

std::vector<Case> command_line_cases() {
  std::vector<Case> cases;
  // These runs get no input files and must end with status 1, whether the switch is refused or
  // accepted.
  auto add = [&](std::string name, std::vector<std::string> args, std::string out) {
    cases.push_back(single(std::move(name), {}, std::move(args), std::move(out), 1));
  };
  add("format_unknown", {"/fxml"}, refused(kFormat, "xml"));
  add("format_bare", {"/f"}, refused(kFormat, ""));
  // A value that merely starts with "csv" is not enough.
  add("format_compared_whole", {"-Fcsv2"}, refused(kFormat, "csv2"));
  add("explain_zero", {"/w0"}, refused(kExplain, "0"));
  add("explain_bare", {"/w"}, refused(kExplain, ""));
  // 65536 is 0x10000, so its low 16 bits are 0 and it is refused like sector 0, but the message
  // quotes the number as it was typed.
  add("explain_65536_keeps_low_16_bits", {"-W65536"}, refused(kExplain, "65536"));
  add("explain_letters", {"/wabc"}, refused(kExplain, "abc"));
  // Accepted: the run goes on to find that no files are named.
  add("format_in_any_case", {"/fCSV", "-fText"}, usage());
  // 70000 - 65536 leaves 4464, which is not 0, and "5x" is read as 5, so none of the three is
  // refused.
  add("explain_several", {"/w1", "/w70000", "-W5x"}, usage());
  return with_reduced_build(cases);
}

// Sector 1 (BBS) and its neighbours, with the default type and /c100:
// 2 pairs with it, 3 has no warp back, 4 no port, 5 the same class, 6 too
// little Organics. 2 is listed twice, and 8 has a port but no line.
const char kExplainedSectors[] = "1 2 3 4 5 6 2\n2 1\n3 7\n4 1\n5 1\n6 1\n7 3\n";

// The quantities are all given at 100%, so the calculated capacities equal them. Sector 4 is left
// out to have no port, and 6 gets exactly 100 Organics because the minimum must be exceeded, not
// just reached.
std::string explained_ports() {
  return port_line(1, "BBS", 500, 500, 500) + port_line(2, "SSB", 500, 500, 500) +
         port_line(3, "SSB", 500, 500, 500) + port_line(5, "BBS", 500, 500, 500) +
         port_line(6, "SSB", 500, 100, 500) + port_line(7, "SSB", 500, 500, 500) +
         port_line(8, "BSB", 500, 500, 500);
}

// The explanations follow the count of pairs on the screen and change neither the report nor the
// status, so the first two cases share one head and one report.
std::vector<Case> explanation_cases() {
  std::vector<Case> cases;
  const Files inputs = universe(kExplainedSectors, explained_ports());
  const std::string head = Screen().loaded(progress(7), 10, progress(8)).searched(10, 1);
  const File found =
      report_file(report({{entry(1, "BBS", 500, 500, 500), entry(2, "SSB", 500, 500, 500)}}));

  // Sector 2 stands twice in the list of sector 1 but is explained once, at its place in ascending
  // order.
  cases.push_back(single("explain_every_reason", inputs,
                         with_universe({"/n10", "/c100", "/w1", "/w2"}),
                         head + "\n"
                                "Neighbours of sector 1:\n"
                                "    2 - pair\n"
                                "    3 - one-way warp\n"
                                "    4 - no port\n"
                                "    5 - no selected type\n"
                                "    6 - capacity not above 100\n"
                                "\n"
                                "Neighbours of sector 2:\n"
                                "    1 - pair\n",
                         0, {found}));
  // The answers come in the order of the switches. 11 is just past the 10 sectors of "/n10"; a
  // sector that cannot be explained still leaves status 0.
  cases.push_back(single("explain_sectors_without_a_list", inputs,
                         with_universe({"/n10", "/c100", "/w11", "/w4", "/W8", "/w65535"}),
                         head + "\n"
                                "Sector 11 is outside the universe.\n"
                                "\n"
                                "Sector 4 has no port.\n"
                                "\n"
                                "Sector 8 has no warps.\n"
                                "\n"
                                "Sector 65535 is outside the universe.\n",
                         0, {found}));
  // The minimum tests nothing at 0, so 6 pairs with 1 too; a sector asked for
  // twice is explained twice.
  const std::string sector_1 =
      "\n"
      "Neighbours of sector 1:\n"
      "    2 - pair\n"
      "    3 - one-way warp\n"
      "    4 - no port\n"
      "    5 - no selected type\n"
      "    6 - pair\n";
  // Without "/c100" the search counts 2 pairs instead of 1, and the report gains the pair of 1 and
  // 6.
  cases.push_back(single(
      "explain_without_minimum", inputs, with_universe({"/n10", "-w1", "/w1"}),
      std::string(Screen().loaded(progress(7), 10, progress(8)).searched(10, 2)) + sector_1 +
          sector_1,
      0,
      {report_file(report({{entry(1, "BBS", 500, 500, 500), entry(2, "SSB", 500, 500, 500)},
                           {entry(1, "BBS", 500, 500, 500), entry(6, "SSB", 500, 100, 500)}}))}));
  return with_reduced_build(cases);
}

std::vector<Case> csv_cases() {
  std::vector<Case> cases;
  // 1 pairs with 2 by three of the selected types and with 3 by one, 3's
  // Organics being too few for the others; 4 finds 3 by BxS_SxB.
  const std::string sectors = "1 2 3\n2 1\n3 1 4\n4 3\n";
  // The 50 Organics of sector 3 fail the minimum of 100. That rules out BBS_SSB and xBS_xSB with
  // sector 1, while BxS_SxB does not look at Organics.
  const std::string first_ports =
      port_line(1, "BBS", 500, 500, 500) + port_line(2, "SSB", 500, 500, 500) +
      port_line(3, "SSB", 500, 50, 500) + port_line(4, "BSS", 500, 500, 500);
  // xxS_xxS is selected but finds nothing: only 1 and 4 sell Equipment, and they are not
  // neighbours. The order here differs from the one expected in the CSV types column, which
  // follows the usage text.
  const std::vector<std::string> types = {"/tBBS_SSB", "/txxS_xxS", "/txBS_xSB", "/tBxS_SxB",
                                          "/c100"};
  // The first byte stands for the port's letters: 1 for BBS (sector 1), 4 for SSB (sectors 2 and
  // 3) and 6 for BSS (sector 4).
  const std::string r1 = record(1, 500, 500, 500), r2 = record(4, 500, 500, 500),
                    r3 = record(4, 500, 50, 500), r4 = record(6, 500, 500, 500);
  // The port file is a parameter because the two trips read different ones, while both name the
  // same ports.bin.
  auto args = [&types](std::string ports, std::vector<std::string> more) {
    std::vector<std::string> a = {"/ssectors.txt", "/r" + std::move(ports), "/n10", "/bports.bin"};
    a.insert(a.end(), types.begin(), types.end());
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  auto run = [](std::vector<std::string> args, std::string out, Files files) {
    Run r;
    r.args = std::move(args);
    r.out = std::move(out);
    r.files = std::move(files);
    return r;
  };
  {
    // The second trip charts sector 1 alone: the rest come from the binary file.
    Case c{"csv_report_with_types_stars_and_minimum",
           {File{"sectors.txt", sectors}, File{"a.txt", first_ports},
            File{"b.txt", port_line(1, "BBS", 600, 600, 600)}},
           {}};
    // No ports.bin is among the input files, so this run expects no reading phase for it and only
    // writes it. The next run depends on that file, so the order of the two must stay.
    c.runs.push_back(
        run(args("a.txt", {}),
            Screen().loaded(progress(4), 10, progress(4)).binary_write("").searched(10, 3),
            {report_file(report({{entry(1, "BBS", 500, 500, 500), entry(2, "SSB", 500, 500, 500)},
                                 {entry(1, "BBS", 500, 500, 500), entry(3, "SSB", 500, 50, 500)},
                                 {entry(4, "BSS", 500, 500, 500), entry(3, "SSB", 500, 50, 500)}})),
             File{"ports.bin", binary(10, {{1, r1}, {2, r2}, {3, r3}, {4, r4}})}}));
    // b.txt gives sector 1 new quantities of 600, so its from_binary column is false and its
    // record is rewritten. The other three ports are true and keep the records of the first run.
    // The port counter ends on 1, the only line read.
    c.runs.push_back(
        run(args("b.txt", {"/fcsv"}),
            Screen()
                .loaded(progress(4), 10, progress(1))
                .binary_read("")
                .binary_write("")
                .searched(10, 3),
            {report_file(std::string(kCsvHeader) +
                         "1,BBS,600,600,600,false,2,SSB,500,500,500,true,BBS_SSB BxS_SxB xBS_xSB\n"
                         "1,BBS,600,600,600,false,3,SSB,500,50,500,true,BxS_SxB\n"
                         "4,BSS,500,500,500,true,3,SSB,500,50,500,true,BxS_SxB\n"),
             File{"ports.bin",
                  binary(10, {{1, record(1, 600, 600, 600)}, {2, r2}, {3, r3}, {4, r4}})}}));
    cases.push_back(c);
  }
  // Fuel Ore is 0 on both sides to show that a product outside the default type xBS_xSB does not
  // stop a pair.
  const Files two =
      universe("1 2\n2 1\n", port_line(1, "SBS", 0, 9, 9) + port_line(2, "BSB", 0, 9, 9));
  const std::string two_screen = Screen().loaded(progress(2), 10, progress(2)).searched(10, 1);
  cases.push_back(single(
      "csv_in_any_case", two, with_universe({"/n10", "-FCsv"}), two_screen, 0,
      {report_file(std::string(kCsvHeader) + "1,SBS,0,9,9,false,2,BSB,0,9,9,false,xBS_xSB\n")}));
  // The last /f wins.
  cases.push_back(
      single("text_after_csv", two, with_universe({"/n10", "/fcsv", "/fTEXT"}), two_screen, 0,
             {report_file(report({{entry(1, "SBS", 0, 9, 9), entry(2, "BSB", 0, 9, 9)}}))}));
  // A capacity of 9 is not above 9, so no pair remains. Unlike the text report, which is then
  // empty, the CSV still has its header.
  cases.push_back(single("csv_without_pairs", two, with_universe({"/n10", "/fcsv", "/c9"}),
                         Screen().loaded(progress(2), 10, progress(2)).searched(10, 0), 0,
                         {report_file(std::string(kCsvHeader))}));
  {
    // Some 60 lines of CSV against a limit of 4096 bytes: the report stays empty.
    std::string sectors_of_couples, ports_of_couples;
    // Odd s runs from 1 to 199, which makes 100 couples that warp only to each other. Each gives
    // one row of at least 44 bytes, so the rows alone come to more than 4400 bytes and pass the
    // limit.
    for (unsigned s = 1; s < 200; s += 2) {
      sectors_of_couples += std::to_string(s) + " " + std::to_string(s + 1) + "\n" +
                            std::to_string(s + 1) + " " + std::to_string(s) + "\n";
      ports_of_couples += port_line(s, "SBS", 0, 9, 9) + port_line(s + 1, "BSB", 0, 9, 9);
    }
    // Both file counters show 200 twice, once as the 50th line of a group and once as the closing
    // number, hence progress(200) after fifties(200). The error comes after the count of pairs, as
    // the search itself succeeds.
    Case c = single("csv_write_failure", universe(sectors_of_couples, ports_of_couples),
                    with_universe({"/n200", "/fcsv"}),
                    Screen()
                        .loaded(fifties(200) + progress(200), 200, fifties(200) + progress(200))
                        .searched(200, 100)
                        .file_error("Error writing to report file."),
                    4, {empty_report()});
    // The limit is set on the run afterwards, as the call to single() above passes none.
    c.runs[0].file_size_limit = 4096;
    cases.push_back(c);
  }
  return with_reduced_build(cases);
}

E2E_CASES(FormatAndExplainSwitches, command_line_cases);
E2E_CASES(NeighbourExplanations, explanation_cases);
E2E_CASES(CsvReports, csv_cases);

}  // namespace
}  // namespace e2e
