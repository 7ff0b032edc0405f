// The command line, help, and the opening of the files named on it.
#include "expect.h"

namespace e2e {
namespace {

constexpr std::string_view kSectors = "Invalid number of sectors: ";
constexpr std::string_view kInvalidParameter = "Invalid parameter: ";
constexpr std::string_view kClass = "Invalid priority class: ";
constexpr std::string_view kDelta = "Invalid priority delta: ";
constexpr std::string_view kType = "Invalid port pair type: ";
constexpr std::string_view kInvalidCapacity = "Invalid capacity number: ";
constexpr std::string_view kZap = "Invalid zap sector: ";
constexpr std::string_view kBadSectorFile = "Bad sector data filename: ";
constexpr std::string_view kBadPortFile = "Bad port data filename: ";
constexpr std::string_view kBadReport = "Bad report filename: ";

// A priority switch is refused with its own message in the full build and as an
// unknown switch in the reduced one.
std::string priority_refused(std::string_view message, std::string_view arg) {
  if (reduced_build()) return refused(kInvalidParameter, arg.substr(0, 2));
  return refused(message, arg.substr(2));
}

// A priority switch the full build accepts: there the run goes on to find that
// no files are named.
std::string priority_accepted(std::string_view arg) {
  return reduced_build() ? refused(kInvalidParameter, arg.substr(0, 2)) : usage();
}

std::vector<Case> command_line_cases() {
  std::vector<Case> cases;
  auto add = [&](std::string name, std::vector<std::string> args, std::string out) {
    cases.push_back(single(std::move(name), {}, std::move(args), std::move(out), 1));
  };

  // Help and missing names: the banner and usage without a message line.
  add("no_arguments", {}, usage());
  add("help_slash_h", {"/h"}, usage());
  add("help_question_mark", {"/?"}, usage());
  add("help_dash_h_upper_case", {"-H"}, usage());
  add("help_dash_question_mark", {"-?"}, usage());
  add("help_with_trailing_text", {"/hxyz"}, usage());
  add("help_ends_before_a_later_bad_switch", {"/h", "/x"}, usage());
  add("bad_switch_before_help", {"/x", "/h"}, refused(kInvalidParameter, "/x"));

  // Each refusal with its code's message and the offending text.
  add("sectors_zero", {"/n0"}, refused(kSectors, "0"));
  add("sectors_letters", {"/nabc"}, refused(kSectors, "abc"));
  add("sectors_bare", {"/n"}, refused(kSectors, ""));
  add("sectors_65536_keeps_low_16_bits", {"/n65536"}, refused(kSectors, "65536"));
  add("sectors_upper_case_switch", {"/N0"}, refused(kSectors, "0"));
  add("sectors_dash_switch", {"-n0"}, refused(kSectors, "0"));
  add("type_prefix_only", {"/txbs"}, refused(kType, "xbs"));
  add("type_compared_whole", {"/txBS_xSBx"}, refused(kType, "xBS_xSBx"));
  add("type_bare", {"/t"}, refused(kType, ""));
  // Quotes, blanks and backslashes reach the parser as given, however the
  // platform's command line has to spell them.
  add("type_with_quotes_blanks_and_backslashes", {"/t\"a b\\\" c\\"},
      refused(kType, "\"a b\\\" c\\"));
  add("unknown_switch", {"/x5"}, refused(kInvalidParameter, "/x"));
  add("unknown_dash_switch", {"-q1"}, refused(kInvalidParameter, "-q"));
  add("bare_file_name", {"sectors.txt"}, refused(kInvalidParameter, "se"));
  add("lone_slash", {"/"}, refused(kInvalidParameter, "/"));
  add("one_letter", {"x"}, refused(kInvalidParameter, "x"));
  add("empty_argument", {""}, refused(kInvalidParameter, ""));
  add("capacity_double_zero", {"/c00"}, refused(kInvalidCapacity, "00"));
  add("capacity_bare", {"/c"}, refused(kInvalidCapacity, ""));
  add("capacity_letters", {"/cabc"}, refused(kInvalidCapacity, "abc"));
  add("capacity_65536_keeps_low_16_bits", {"/c65536"}, refused(kInvalidCapacity, "65536"));
  add("zap_zero", {"/z0"}, refused(kZap, "0"));
  add("zap_bare", {"/z"}, refused(kZap, ""));
  add("zap_letters", {"/zq"}, refused(kZap, "q"));
  add("priority_class_zero", {"/p0"}, priority_refused(kClass, "/p0"));
  add("priority_class_five", {"/p5"}, priority_refused(kClass, "/p5"));
  add("priority_class_negative", {"/p-1"}, priority_refused(kClass, "/p-1"));
  add("priority_class_bare", {"/p"}, priority_refused(kClass, "/p"));
  add("priority_delta_32", {"/d32"}, priority_refused(kDelta, "/d32"));
  add("priority_delta_negative", {"/d-1"}, priority_refused(kDelta, "/d-1"));
  add("priority_delta_double_zero", {"/d00"}, priority_refused(kDelta, "/d00"));
  add("priority_delta_bare", {"/d"}, priority_refused(kDelta, "/d"));

  // The first refused argument decides; nothing after it is looked at.
  add("first_refusal_wins", {"/x1", "/n0"}, refused(kInvalidParameter, "/x"));
  add("first_refusal_wins_other_order", {"/n0", "/x1"}, refused(kSectors, "0"));
  add("refusal_after_good_switches", {"/ssectors.txt", "/rports.txt", "/txbs"},
      refused(kType, "xbs"));

  // Accepted switches: the run goes on to find a file name missing.
  add("sectors_50_accepted", {"/n50"}, usage());
  add("sectors_70000_accepted", {"/n70000"}, usage());
  add("sectors_negative_accepted", {"/n-5"}, usage());
  add("capacity_zero_accepted", {"/c0"}, usage());
  add("zap_twice_accepted", {"/z5", "/z5"}, usage());
  add("as_reported_with_text", {"/axyz"}, usage());
  add("type_upper_case", {"/tXBS_XSB"}, usage());
  add("type_lower_case", {"/tbxs_sxb"}, usage());
  add("type_dash_switch", {"-tBxS_SxB", "-tBBS_BSB"}, usage());
  add("binary_bare", {"/b"}, usage());
  add("binary_named_only", {"/bports.bin"}, usage());
  add("priority_class_one", {"/p1"}, priority_accepted("/p1"));
  add("priority_class_four", {"/p4"}, priority_accepted("/p4"));
  // 2^32 + 2 wraps to 2 in the 32-bit reading.
  add("priority_class_wraps_in_32_bits", {"/p4294967298"}, priority_accepted("/p4294967298"));
  add("priority_delta_zero", {"/d0"}, priority_accepted("/d0"));
  add("priority_delta_31", {"/d31"}, priority_accepted("/d31"));
  // 2^32 + 1 wraps to 1.
  add("priority_delta_wraps_in_32_bits", {"/d4294967297"}, priority_accepted("/d4294967297"));
  add("sector_file_only", {"/ssectors.txt"}, usage());
  add("port_file_only", {"/rports.txt"}, usage());
  add("sector_file_bare", {"/s", "/rports.txt"}, usage());
  add("port_file_bare", {"/ssectors.txt", "/r"}, usage());
  add("second_sector_name_bare", {"/ssectors.txt", "/s", "/rports.txt"}, usage());

  // Help and missing names end the run before any file is opened, even when the
  // files exist: no report file appears.
  cases.push_back(
      single("help_with_files_opens_nothing", universe("", ""), with_universe({"/h"}), usage(), 1));
  cases.push_back(single("missing_port_name_opens_nothing", universe("", ""),
                         {"/ssectors.txt", "/oout.lst"}, usage(), 1));
  return cases;
}

// Opening the files; a run that gets past the command line on empty files.
std::vector<Case> file_cases() {
  std::vector<Case> cases;
  const std::string empty_run = Screen().loaded(progress(0), 10, progress(0)).searched(10, 0);

  cases.push_back(single("sector_file_missing", {File{"ports.txt", ""}},
                         {"/sno.txt", "/rports.txt"}, refused(kBadSectorFile, "no.txt"), 1));
  cases.push_back(single("port_file_missing", {File{"sectors.txt", ""}},
                         {"/ssectors.txt", "/rno.txt"}, refused(kBadPortFile, "no.txt"), 1));
  cases.push_back(single("both_missing_sector_file_first", {}, {"/sa.txt", "/rb.txt"},
                         refused(kBadSectorFile, "a.txt"), 1));
  cases.push_back(single("report_in_missing_directory", universe("", ""),
                         with_universe({"/onodir/pairs.lst"}),
                         refused(kBadReport, "nodir/pairs.lst"), 1));
  cases.push_back(single("report_name_bare", universe("", ""), with_universe({"/o"}),
                         refused(kBadReport, ""), 1));
  cases.push_back(single("second_sector_name_wins", universe("", ""),
                         {"/sno.txt", "/ssectors.txt", "/rports.txt", "/n10"}, empty_run, 0,
                         {empty_report()}));
  cases.push_back(single("second_sector_name_missing", universe("", ""),
                         {"/ssectors.txt", "/sno.txt", "/rports.txt"},
                         refused(kBadSectorFile, "no.txt"), 1));

  // The report must not overwrite an input file, however it is spelled.
  cases.push_back(single("report_is_the_sector_file", universe("1 2\n", ""),
                         with_universe({"/osectors.txt"}), refused(kBadReport, "sectors.txt"), 1));
  cases.push_back(single("report_is_the_port_file_by_another_path",
                         universe("", "5 1 1% 1 1% 1 1%\n"), with_universe({"/o./ports.txt"}),
                         refused(kBadReport, "./ports.txt"), 1));

  // Good runs on empty input: every caption, the default and the given sector counts.
  cases.push_back(single("empty_files", universe("", ""), with_universe({"/n10"}), empty_run, 0,
                         {empty_report()}));
  cases.push_back(single("default_sector_count", universe("", ""), with_universe(),
                         Screen().loaded(progress(0), 1000, progress(0)).searched(1000, 0), 0,
                         {empty_report()}));
  cases.push_back(single(
      "sector_count_not_a_multiple_of_50", universe("", ""), with_universe({"/n1020"}),
      Screen().loaded(progress(0), 1020, progress(0)).searched(1020, 0), 0, {empty_report()}));
  cases.push_back(single("sector_count_70000_is_4464", universe("", ""), with_universe({"/n70000"}),
                         Screen().loaded(progress(0), 4464, progress(0)).searched(4464, 0), 0,
                         {empty_report()}));
  cases.push_back(
      single("sector_count_below_100_accepted", universe("", ""), with_universe({"/n50"}),
             Screen().loaded(progress(0), 50, progress(0)).searched(50, 0), 0, {empty_report()}));
  cases.push_back(
      single("sector_count_negative_is_65531", universe("65532 1\n", ""), with_universe({"/n-5"}),
             Screen().sectors("").sector_error(1, "65532", exceeds(65531)), 2, {empty_report()}));
  cases.push_back(single("named_report_file", universe("", ""),
                         with_universe({"/n10", "/oout.lst"}), empty_run, 0,
                         {empty_report("out.lst")}));
  cases.push_back(single("report_to_a_device", universe("", ""),
                         with_universe({"/n10", "/o/dev/null"}), empty_run, 0));
  {
    // Names in letters that no ANSI code page holds all of (CJK with
    // Devanagari), with a space: opened by those names and echoed as UTF-8.
    const std::string sectors = "\u822a\u8def \u0939.txt";      // 航路 ह
    const std::string ports = "\u6e2f\u53e3 \u0939.txt";        // 港口 ह
    const std::string report_name = "\u5831\u544a \u0939.lst";  // 報告 ह
    const std::string pair = "1 2\n2 1\n";
    const std::string two_ports = port_line(1, "SBS", 0, 9, 9) + port_line(2, "BSB", 0, 9, 9);
    const std::string found = report({{entry(1, "SBS", 0, 9, 9), entry(2, "BSB", 0, 9, 9)}});
    const std::string screen = Screen().loaded(progress(2), 10, progress(2)).searched(10, 1);
    cases.push_back(single(
        "sector_file_named_in_any_letters", {File{sectors, pair}, File{"ports.txt", two_ports}},
        {"/s" + sectors, "/rports.txt", "/n10"}, screen, 0, {report_file(found)}));
    cases.push_back(single(
        "port_file_named_in_any_letters", {File{"sectors.txt", pair}, File{ports, two_ports}},
        {"/ssectors.txt", "/r" + ports, "/n10"}, screen, 0, {report_file(found)}));
    cases.push_back(single("report_file_named_in_any_letters", universe(pair, two_ports),
                           with_universe({"/n10", "/o" + report_name}), screen, 0,
                           {report_file(found, report_name)}));
    cases.push_back(single("missing_file_named_in_any_letters", {File{"ports.txt", ""}},
                           {"/s" + sectors, "/rports.txt"}, refused(kBadSectorFile, sectors), 1));
  }
  cases.push_back(single("switches_after_the_names", universe("", ""),
                         {"-rports.txt", "-Ssectors.txt", "/A", "/C0", "/n10", "/TBBS_SSB"},
                         empty_run, 0, {empty_report()}));
  return cases;
}

E2E_CASES(CommandLine, command_line_cases);
E2E_CASES(Files, file_cases);

}  // namespace
}  // namespace e2e
