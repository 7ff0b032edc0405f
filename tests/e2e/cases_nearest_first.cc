// The player's sector ("/l"): the pairs nearest first in both report formats,
// the distance in the CSV report and the nearest pair on the console. The
// reduced build refuses the switch as unknown.
#include "expect.h"

namespace e2e {
namespace {

constexpr std::string_view kParameter = "Invalid parameter: ";
constexpr std::string_view kLocation = "Invalid location sector: ";

constexpr std::string_view kCsvHeader =
    "primary,primary_port,primary_fuel_ore,primary_organics,primary_equipment,"
    "primary_from_binary,partner,partner_port,partner_fuel_ore,partner_organics,"
    "partner_equipment,partner_from_binary,types";

// In the reduced build a run is refused at its first switch that the build
// lacks ("/f", "/w", "/l"), before any file is touched.
std::vector<Case> with_reduced_build(std::vector<Case> cases) {
  if (!reduced_build()) return cases;
  for (Case& c : cases) {
    for (Run& run : c.runs) {
      for (const std::string& arg : run.args) {
        if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) continue;
        if (std::string_view("fFwWlL").find(arg[1]) == std::string_view::npos) continue;
        run.out = refused(kParameter, arg.substr(0, 2));
        run.status = 1;
        run.files.clear();
        break;
      }
    }
  }
  return cases;
}

std::vector<Case> command_line_cases() {
  std::vector<Case> cases;
  auto add = [&](std::string name, std::vector<std::string> args, std::string out) {
    cases.push_back(single(std::move(name), {}, std::move(args), std::move(out), 1));
  };
  add("location_zero", {"/l0"}, refused(kLocation, "0"));
  add("location_bare", {"-L"}, refused(kLocation, ""));
  add("location_letters", {"/labc"}, refused(kLocation, "abc"));
  add("location_65536_keeps_low_16_bits", {"/l65536"}, refused(kLocation, "65536"));
  // Refused where it stands, though a good one follows.
  add("location_refused_before_a_good_one", {"/l0", "/l5"}, refused(kLocation, "0"));
  // Accepted: the run goes on to find that no files are named.
  add("location_accepted", {"/l70000", "-L5x"}, usage());
  return with_reduced_build(cases);
}

// Every sector but 14 to 16 has an SSB port, so with xxB_xxB each two-way
// warp between them is a pair: (1,3) (2,3) (4,8) (5,9) (6,7) (10,11) (12,13)
// in the order found. 5 -> 3, 8 -> 5, 9 -> 10, 11 -> 7 and 13 -> 14 are
// one-way; 14 has no line of its own, so no warps out; 15 and 16 no port.
//
// From 5: 9, 3 and 14 are 1 warp away, 10, 2 and 1 are 2, 11 is 3, 7 is 4 and
// 6 is 5; 4 and 8 only lead to 5, and 12 and 13 only to 14.
const char kSectors[] =
    "1 3\n2 3\n3 2 1\n4 8\n5 9 3 14\n6 7\n7 6\n8 5 4\n9 5 10\n10 11\n11 10 7\n12 13\n13 14 12\n"
    "15 9\n16 15\n";

std::string ports() {
  std::string s;
  for (unsigned sector = 1; sector <= 14; ++sector) s += port_line(sector, "SSB", 100, 100, 100);
  return s;
}

std::string ssb(unsigned sector) { return entry(sector, "SSB", 100, 100, 100); }

std::string text_report(const std::vector<std::pair<unsigned, unsigned>>& pairs) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [primary, partner] : pairs) entries.emplace_back(ssb(primary), ssb(partner));
  return report(entries);
}

// The CSV report with its warps column: each pair with its distance, or
// none.
std::string csv_report(const std::vector<std::tuple<unsigned, unsigned, std::string>>& pairs) {
  std::string s = std::string(kCsvHeader) + ",warps\n";
  for (const auto& [primary, partner, warps] : pairs) {
    s += std::to_string(primary) + ",SSB,100,100,100,false," + std::to_string(partner) +
         ",SSB,100,100,100,false,xxB_xxB," + warps + "\n";
  }
  return s;
}

std::vector<Case> nearest_first_cases() {
  std::vector<Case> cases;
  const Files inputs = universe(kSectors, ports());
  const auto screen = [](std::size_t count, const std::string& line) {
    return std::string(Screen().loaded(progress(16), 20, progress(14)).searched(20, count)) + "\n" +
           line + "\n";
  };
  const auto add = [&](std::string name, std::vector<std::string> more, std::string out,
                       File report) {
    more.insert(more.begin(), {"/n20", "/txxB_xxB"});
    cases.push_back(single(std::move(name), inputs, with_universe(std::move(more)), std::move(out),
                           0, {report}));
  };
  const std::vector<std::pair<unsigned, unsigned>> as_found = {{1, 3}, {2, 3},   {4, 8},  {5, 9},
                                                               {6, 7}, {10, 11}, {12, 13}};

  // Ties keep the order found, (6,7) is reached through its partner, and the
  // pairs that no route reaches come last, in the order found. The last /l
  // counts.
  add("nearest_first_from_a_sector_of_a_pair", {"/l21", "-L5"},
      screen(7, "Nearest pair to sector 5: 5 and 9, 0 warps away."),
      report_file(text_report({{5, 9}, {1, 3}, {2, 3}, {10, 11}, {6, 7}, {4, 8}, {12, 13}})));
  // From 15, 9 is 1 warp away, 5 and 10 are 2; the nearest is told before the
  // explanations of /w.
  add("nearest_first_one_warp_away_before_the_explanations", {"/l15", "/w10"},
      screen(7, "Nearest pair to sector 15: 5 and 9, 1 warp away.") +
          "\n"
          "Neighbours of sector 10:\n"
          "   11 - pair\n",
      report_file(text_report({{5, 9}, {10, 11}, {1, 3}, {2, 3}, {6, 7}, {4, 8}, {12, 13}})));
  add("nearest_first_csv_with_the_warps", {"/l16", "/fcsv"},
      screen(7, "Nearest pair to sector 16: 5 and 9, 2 warps away."),
      report_file(csv_report({{5, 9, "2"},
                              {10, 11, "3"},
                              {1, 3, "4"},
                              {2, 3, "4"},
                              {6, 7, "5"},
                              {4, 8, ""},
                              {12, 13, ""}})));
  add("nearest_first_from_a_sector_without_a_line", {"/l14"},
      screen(7, "No pair can be reached from sector 14."), report_file(text_report(as_found)));
  add("nearest_first_from_outside_the_universe", {"/l21", "/fcsv"},
      screen(7, "Sector 21 is outside the universe."),
      report_file(csv_report({{1, 3, ""},
                              {2, 3, ""},
                              {4, 8, ""},
                              {5, 9, ""},
                              {6, 7, ""},
                              {10, 11, ""},
                              {12, 13, ""}})));
  add("nearest_first_without_pairs", {"/l5", "/c100"},
      screen(0, "No pair can be reached from sector 5."), empty_report());
  add("nearest_first_csv_without_pairs", {"/l5", "/c100", "/fcsv"},
      screen(0, "No pair can be reached from sector 5."),
      report_file(std::string(kCsvHeader) + ",warps\n"));
  return with_reduced_build(cases);
}

E2E_CASES(LocationSwitch, command_line_cases);
E2E_CASES(NearestFirst, nearest_first_cases);

}  // namespace
}  // namespace e2e
