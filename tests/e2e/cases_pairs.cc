// The pair search: the seven types, the minimum capacity, two-way warps only,
// one entry per pair, and the order and layout of the report.
#include "expect.h"

namespace e2e {
namespace {

using namespace std::string_literals;

// One port as a test describes it. The quantities are unsigned, so whether a product is bought or
// sold is held only in letters, one letter each for fuel, organics and equipment in that order.
// The letters are a view that owns nothing, so the text behind them must outlive the Port; string
// literals do.
struct Port {
  unsigned sector;
  std::string_view letters;
  unsigned fuel, organics, equipment;
};

// Joins one input line per port in the order given, without sorting. The search cases depend on
// that order when they take the last port's sector for the expected progress.
std::string ports_of(const std::vector<Port>& ports) {
  std::string s;
  for (const auto& p : ports) s += port_line(p.sector, p.letters, p.fuel, p.organics, p.equipment);
  return s;
}

// Builds the report's form of a port from the same fields that ports_of writes to the input file,
// so the input and the expected output of a case cannot drift apart.
std::string entry_of(const Port& p) {
  return entry(p.sector, p.letters, p.fuel, p.organics, p.equipment);
}

// Sectors 1 and 2 list each other; the case gives their ports and the switches.
struct TwoPorts {
  std::string name;
  // Appended after the file names and /n10, so a row gives only its types and capacity. An empty
  // list tests the defaults.
  std::vector<std::string> switches;
  // a must be in sector 1 and b in sector 2, because the warp text that goes with every row is
  // fixed at "1 2" and "2 1".
  Port a, b;
  // The pairs expected, each as (primary, partner) indices into {a, b}.
  std::vector<std::pair<int, int>> found;
};

std::vector<Case> pair_type_cases() {
  const Port bbs{1, "BBS", 3000, 3000, 3000}, ssb{2, "SSB", 3000, 3000, 3000};
  // In a type, the part before the underscore is matched against the primary and the part after it
  // against the partner, letter by letter, with x matching either letter. Capacity is a strict
  // minimum on the products the type names: 3000 passes /c2999 but fails /c3000, while a fuel
  // quantity of 0 does not matter to /txbs_xsb with /c100.
  const std::vector<TwoPorts> table = {
      {"triple_trading", {"/tBBS_SSB"}, bbs, ssb, {{0, 1}}},
      {"triple_trading_capacity_below_all", {"/tBBS_SSB", "/c2999"}, bbs, ssb, {{0, 1}}},
      {"triple_trading_capacity_equal_fails", {"/tBBS_SSB", "/c3000"}, bbs, ssb, {}},
      {"triple_trading_tests_fuel_ore_too",
       {"/tBBS_SSB", "/c100"},
       {1, "BBS", 100, 3000, 3000},
       ssb,
       {}},
      {"triple_trading_needs_an_ssb_partner", {"/tBBS_SSB"}, bbs, {2, "SBB", 3000, 3000, 3000}, {}},
      {"fuel_ore_trading_takes_the_sbb_partner",
       {"/tBBS_SSB", "/tBxS_SxB"},
       bbs,
       {2, "SBB", 3000, 3000, 3000},
       {{0, 1}}},
      {"fuel_ore_trading",
       {"/tBxS_SxB"},
       {1, "BSS", 500, 0, 500},
       {2, "SSB", 500, 0, 500},
       {{0, 1}}},
      // Found from sector 2, so 2 is the primary.
      {"primary_is_the_sector_that_found_the_pair",
       {"/tbxs_sxb"},
       {1, "SBB", 10, 20, 30},
       {2, "BSS", 40, 50, 60},
       {{1, 0}}},
      {"organics_trading_is_the_default",
       {},
       {1, "SBS", 0, 500, 500},
       {2, "BSB", 0, 500, 500},
       {{0, 1}}},
      {"organics_trading_ignores_fuel_ore",
       {"/txbs_xsb", "/c100"},
       {1, "SBS", 0, 101, 101},
       {2, "BSB", 0, 101, 101},
       {{0, 1}}},
      {"organics_trading_partner_equal_fails",
       {"/txbs_xsb", "/c100"},
       {1, "SBS", 0, 500, 500},
       {2, "BSB", 0, 100, 500},
       {}},
      {"organics_trading_primary_equal_fails",
       {"/txbs_xsb", "/c100"},
       {1, "SBS", 500, 500, 100},
       {2, "BSB", 500, 500, 500},
       {}},
      {"default_type_is_organics_trading_only",
       {},
       {1, "BSS", 500, 500, 500},
       {2, "SBB", 500, 500, 500},
       {}},
      {"capacity_zero_tests_nothing", {"/c0"}, {1, "BBS", 0, 0, 0}, {2, "SSB", 0, 0, 0}, {{0, 1}}},
      {"organics_fuel_ore_trading",
       {"/tBSx_SBx"},
       {1, "BSB", 7, 8, 9},
       {2, "SBS", 1, 2, 3},
       {{0, 1}}},
      {"organics_fuel_ore_trading_tests_its_two_products",
       {"/tBSx_SBx", "/c5"},
       {1, "BSB", 7, 8, 0},
       {2, "SBB", 6, 6, 0},
       {{0, 1}}},
      // Both ends pass, so the pair is found twice and kept once, as first found.
      {"both_buy_equipment", {"/txxB_xxB"}, {1, "SSB", 1, 1, 900}, {2, "BBB", 2, 2, 800}, {{0, 1}}},
      {"both_buy_equipment_capacity",
       {"/txxB_xxB", "/c800"},
       {1, "SSB", 1, 1, 900},
       {2, "BBB", 2, 2, 800},
       {}},
      {"both_sell_equipment", {"/txxS_xxS"}, {1, "SSS", 1, 1, 1}, {2, "BSS", 1, 1, 1}, {{0, 1}}},
      {"buying_fuel_ore",
       {"/tBBS_BSB", "/c100"},
       {1, "BBS", 0, 500, 500},
       {2, "BSB", 0, 200, 200},
       {{0, 1}}},
      {"buying_fuel_ore_needs_a_bsb_partner",
       {"/tBBS_BSB"},
       {1, "BBS", 1, 1, 1},
       {2, "SSB", 1, 1, 1},
       {}},
      {"two_matching_types_give_one_pair",
       {"/tBBS_SSB", "/txBS_xSB", "/tBxS_SxB"},
       bbs,
       ssb,
       {{0, 1}}},
  };

  std::vector<Case> cases;
  for (const auto& t : table) {
    // Starts empty for each row, so a row with nothing in found expects a count of 0 and a report
    // without pairs.
    std::vector<std::pair<std::string, std::string>> pairs;
    // Lets the indices in found select a port: 0 is a and 1 is b. The pointers stay valid because
    // t refers to a row of the table itself.
    const Port* ports[2] = {&t.a, &t.b};
    // The order inside an index pair matters, as the primary's entry comes first. {1, 0} puts
    // sector 2's entry ahead of sector 1's.
    for (auto [p, q] : t.found) pairs.push_back({entry_of(*ports[p]), entry_of(*ports[q])});
    std::vector<std::string> args = with_universe({"/n10"});
    args.insert(args.end(), t.switches.begin(), t.switches.end());
    // Both input files end with sector 2, hence progress(2) twice. The count on the screen and the
    // report come from the same list of pairs, so they must agree.
    cases.push_back(single(t.name, universe("1 2\n2 1\n", ports_of({t.a, t.b})), args,
                           Screen().loaded(progress(2), 10, progress(2)).searched(10, pairs.size()),
                           0, {report_file(report(pairs))}));
  }
  return cases;
}

std::vector<Case> search_cases() {
  std::vector<Case> cases;
  // Wraps a search case with its own warp text. sector_updates is the number of the last sector in
  // that text, not its count of lines: "1 2" alone gives 1, but "5 5" alone gives 5.
  auto add = [&](std::string name, std::string sectors, std::vector<Port> ports,
                 std::vector<std::string> switches, unsigned sector_updates,
                 std::vector<std::pair<std::string, std::string>> pairs) {
    std::vector<std::string> args = with_universe({"/n10"});
    args.insert(args.end(), switches.begin(), switches.end());
    // Ports must be listed with the highest sector last for this to be the expected progress. The
    // test for an empty list is needed because back() on an empty vector is undefined.
    unsigned last_port = ports.empty() ? 0 : ports.back().sector;
    cases.push_back(single(std::move(name), universe(std::move(sectors), ports_of(ports)), args,
                           Screen()
                               .loaded(progress(sector_updates), 10, progress(last_port))
                               .searched(10, pairs.size()),
                           0, {report_file(report(pairs))}));
  };
  // Under the default type only p1 can be a primary, since BBS fits xBS, and the three SSB ports
  // can only be partners. Their differing quantities make a mixed-up entry show in the report.
  const Port p1{1, "BBS", 100, 100, 100}, p2{2, "SSB", 200, 200, 200}, p3{3, "SSB", 300, 300, 300},
      p4{4, "SSB", 400, 400, 400};

  // Only warps listed from both ends count.
  add("one_way_warp_gives_no_pair", "1 2\n2 3\n3 2\n", {p1, p2, p3}, {}, 3, {});
  // Sector 2 has a port but no warp line, so it never lists sector 1 back. The sector progress
  // stops at 1 while the port progress reaches 2.
  add("partner_without_own_line_gives_no_pair", "1 2\n", {p1, p2}, {}, 1, {});
  add("neighbour_named_twice_gives_one_pair", "1 2 2\n2 1\n", {p1, p2}, {}, 2,
      {{entry_of(p1), entry_of(p2)}});
  // The equipment type is chosen so that p2 fits at either end. That leaves the missing port in
  // sector 1 as the only reason for no pair.
  add("sector_without_port_takes_no_part", "1 2\n2 1\n", {p2}, {"/txxB_xxB"}, 2, {});
  // A tab joins "1" and "2" into one token: sector 1 has no warps.
  add("tab_is_no_separator_in_warp_lists", "1\t2\n2 1\n", {p1, p2}, {}, 2, {});
  // Pairs follow the primary's line order; three pairs make a full and a single group.
  add("pairs_in_line_order_with_a_single_last_group", "1 4 2 3\n2 1\n3 1\n4 1\n", {p1, p2, p3, p4},
      {}, 4,
      {{entry_of(p1), entry_of(p4)}, {entry_of(p1), entry_of(p2)}, {entry_of(p1), entry_of(p3)}});
  {
    // Sector 2 finds (2, 1) after (1, 3) was added: still a duplicate.
    const Port a{1, "SSB", 1, 1, 1}, b{2, "SSB", 2, 2, 2}, c{3, "SSB", 3, 3, 3};
    // Every port fits both ends of the type. Sector 1 adds (1, 2) and (1, 3), sector 2 drops (2,
    // 1) and adds (2, 3), and sector 3 finds only duplicates, which leaves three pairs.
    add("each_pair_once_in_either_order", "1 2 3\n2 1 3\n3 1 2\n", {a, b, c}, {"/txxB_xxB"}, 3,
        {{entry_of(a), entry_of(b)}, {entry_of(a), entry_of(c)}, {entry_of(b), entry_of(c)}});
  }
  {
    const Port s{5, "BSB", 1, 2, 65535};
    // A sector that lists itself satisfies the two-way rule with its single line, and the port's B
    // for equipment fits both halves of the type, so the same entry appears as primary and
    // partner.
    add("self_warp_pairs_a_port_with_itself", "5 5\n", {s}, {"/txxB_xxB"}, 5,
        {{entry_of(s), entry_of(s)}});
  }
  // Every other type asks opposite things of its two ports.
  add("self_warp_pairs_only_for_equipment_types", "5 5\n", {{5, "BBS", 9, 9, 9}},
      {"/tBBS_SSB", "/tBxS_SxB", "/txBS_xSB", "/tBSx_SBx", "/tBBS_BSB"}, 5, {});
  return cases;
}

// The report layout, checked against text written out in full.
std::vector<Case> report_cases() {
  std::vector<Case> cases;
  // Sectors 87 and 1000, 1234 and 1240 trade Fuel Ore and Equipment.
  const std::string sectors = "87 1000\n1000 87\n1234 1240\n1240 1234\n";
  // A minus sign marks a product the port buys, and it may stand apart from its number, as in "-
  // 2000". So 1234 becomes BBS with 2000, 1800 and 800. The percentages do not reach the report.
  const std::string ports =
      "87 2900 100% -100 100% -980 100%\n"
      "1000 -3000 100% 120 100% 2600 100%\n"
      "1234 - 2000 100% - 1800 100% 800 100%\n"
      "1240 1800 100% 1900 100% -2500 100%\n";
  // Primaries are on the upper line and partners below. Sector 1000 is BSS and fits BxS, so it
  // leads its pair although 87 comes first in both files; 87 is SBB and fits only the partner's
  // half.
  const std::string two_pairs =
      "  1000 - BSS -  3000   120  2600           1234 - BBS -  2000  1800   800\n"
      "    87 - SBB -  2900   100   980           1240 - SSB -  1800  1900  2500\n"
      "\n";
  const std::string screen =
      Screen().loaded(progress(1240), 1240, progress(1240)).searched(1240, 2);
  // Files saved by Windows editors, with a byte order mark, give the same report.
  auto utf16 = [](const std::string& text, bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    // Widens each character with one zero byte, which is right only for ASCII text such as these
    // inputs. The braces build a two-character string, so the zero byte is kept.
    for (char c : text) bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
  };
  auto utf32 = [](const std::string& text, bool big_endian) {
    // The s suffix keeps the zero bytes. Converted from a plain literal, the big-endian mark would
    // end at its first byte and come out empty, and the little-endian one would lose its last two
    // bytes.
    std::string bytes = big_endian ? "\0\0\xFE\xFF"s : "\xFF\xFE\0\0"s;
    for (char c : text)
      bytes += big_endian ? std::string{'\0', '\0', '\0', c} : std::string{c, '\0', '\0', '\0'};
    return bytes;
  };
  // Two files saved with a mark and joined with cat.
  const std::string mark = "\xEF\xBB\xBF";
  // The first "1234" begins the third line, at offset 16, so the cut falls between lines and the
  // second mark lands at the start of a line in mid-file.
  const std::size_t half = sectors.find("1234");
  const std::string joined_sectors = mark + sectors.substr(0, half) + mark + sectors.substr(half);
  // Applied before the text is widened, so that the added carriage return also gets its zero
  // bytes.
  auto crlf = [](const std::string& text) {
    std::string result;
    for (char c : text) result += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return result;
  };
  // Every variant carries the same sectors and ports, differing only in encoding, marks or line
  // ends, so one screen and one report serve them all.
  const std::pair<std::string, Files> variants[] = {
      {"two_pairs_side_by_side", universe(sectors, ports)},
      {"sector_file_with_utf8_mark", universe("\xEF\xBB\xBF" + sectors, ports)},
      {"port_file_in_utf16", universe(sectors, utf16(crlf(ports), false))},
      {"port_file_in_utf16_big_endian", universe(sectors, utf16(ports, true))},
      {"sector_file_joined_from_two_marked_files", universe(joined_sectors, ports)},
      {"port_file_in_utf32", universe(sectors, utf32(crlf(ports), false))},
      {"sector_file_in_utf32_big_endian", universe(utf32(sectors, true), ports)},
  };
  for (const auto& [name, files] : variants) {
    cases.push_back(single(name, files, with_universe({"/n1240", "/tBxS_SxB"}), screen, 0,
                           {report_file(two_pairs)}));
  }
  {
    // The report takes the old one's place whole: a symbolic link stays a link
    // to the replaced file.
    Files inputs = universe(sectors, ports);
    // The older text differs from the expected report, so a run that left real.lst untouched would
    // fail the comparison.
    inputs.push_back(File{"real.lst", "an older report\n"});
    inputs.push_back(symlink_file("link.lst", "real.lst"));
    cases.push_back(
        single("report_through_a_symbolic_link", inputs,
               with_universe({"/n1240", "/tBxS_SxB", "/olink.lst"}), screen, 0,
               {report_file(two_pairs, "real.lst"), symlink_file("link.lst", "real.lst")}));
  }
  // Five-digit numbers fill their fields; a zero quantity is right-aligned.
  cases.push_back(
      single("wide_numbers_fill_their_fields",
             universe("65534 65535\n65535 65534\n",
                      "65534 65535 100% 0 100% -1 100%\n"
                      "65535 -65535 100% -65535 100% -65535 100%\n"),
             with_universe({"/n65535", "/txxB_xxB"}),
             Screen().loaded(progress(65535), 65535, progress(65535)).searched(65535, 1), 0,
             {report_file(" 65534 - SSB - 65535     0     1\n"
                          " 65535 - BBB - 65535 65535 65535\n"
                          "\n")}));
  return cases;
}

// The builders have internal linkage through the unnamed namespace, so they must be named here, in
// the same source file. A new builder needs its own line.
E2E_CASES(PairTypes, pair_type_cases);
E2E_CASES(Search, search_cases);
E2E_CASES(Report, report_cases);

}  // namespace
}  // namespace e2e
