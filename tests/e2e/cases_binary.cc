// The binary port data file kept across runs, and zapping ports.
#include "expect.h"

#ifndef KESTRINE_E2E_BINARY_CASES
// Defining this as 0 for the build registers both groups at the end under DISABLED_ names, which
// GoogleTest compiles but does not run by default.
#define KESTRINE_E2E_BINARY_CASES 1
#endif

namespace e2e {
namespace {

constexpr std::string_view kNotEnough = "Not enough sectors in binary file.";
constexpr std::string_view kTooMany = "Too many sectors in binary file.";
constexpr std::string_view kBadClass = "Invalid port class in binary file.";

// Sector 1 warps both ways to 2 and 3.
const char kSectors[] = "1 2 3\n2 1\n3 1\n";

// Arguments for a run that shares sectors.txt and the count of ten sectors with its neighbours,
// while the port file varies; `more` comes last, in its given order.
std::vector<std::string> args_for(std::string ports, std::vector<std::string> more) {
  std::vector<std::string> args = {"/ssectors.txt", "/r" + ports, "/n10"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// One run of a case that has several: its arguments, the screen output and exit status it must
// give, and the files it must leave.
Run make_run(std::vector<std::string> args, std::string out, int status, Files files) {
  Run run;
  run.args = std::move(args);
  run.out = std::move(out);
  run.status = status;
  run.files = std::move(files);
  return run;
}

// Each case gives the input files, the arguments, the screen steps in the order they must appear,
// the exit status and the files expected afterwards. The statuses used here are 0 for a finished
// run, 1 for arguments or names that are refused, 2 for a binary file with bad contents and 4 for
// a write that fails.
std::vector<Case> binary_file_cases() {
  std::vector<Case> cases;
  // The same three ports twice: e1 to e3 as the report prints them, r1 to r3 as the binary file
  // stores them. The class is letters in the one and a number in the other, so BBS, SSB and BSB
  // here must match 1, 4 and 2 in the records below. A change to one set needs the same change in
  // the other.
  const std::string e1 = entry(1, "BBS", 100, 200, 300), e2 = entry(2, "SSB", 400, 500, 600),
                    e3 = entry(3, "BSB", 700, 800, 900);
  const std::string r1 = record(1, 100, 200, 300), r2 = record(4, 400, 500, 600),
                    r3 = record(2, 700, 800, 900);
  const std::string ports12 =
      port_line(1, "BBS", 100, 200, 300) + port_line(2, "SSB", 400, 500, 600);

  // The first run finds no file, reads nothing, stars nothing and writes 7 x N bytes.
  cases.push_back(
      single("first_run_creates_the_file", universe(kSectors, ports12),
             with_universe({"/n10", "/bports.bin"}),
             Screen().loaded(progress(3), 10, progress(2)).binary_write("").searched(10, 1), 0,
             {report_file(report({{e1, e2}})), File{"ports.bin", binary(10, {{1, r1}, {2, r2}})}}));

  {
    // A name in letters that no ANSI code page holds all of: 倉庫 ह.
    const std::string name = "\u5009\u5eab \u0939.bin";
    cases.push_back(
        single("binary_file_named_in_any_letters", universe(kSectors, ports12),
               with_universe({"/n10", "/b" + name}),
               Screen().loaded(progress(3), 10, progress(2)).binary_write("").searched(10, 1), 0,
               {report_file(report({{e1, e2}})), File{name, binary(10, {{1, r1}, {2, r2}})}}));
  }

  // Ports accumulate from run to run; the port data file wins; zapping removes a
  // port from the file for good unless the port data file lists it again.
  {
    // The runs build on each other: each one starts from the ports.bin that the run before it
    // left, so their order matters and a change to one run's expected file changes what the later
    // ones read.
    Case c{"ports_merge_across_runs",
           {File{"sectors.txt", kSectors}, File{"a.txt", ports12},
            File{"b.txt", port_line(3, "BSB", 700, 800, 900)},
            File{"c.txt", port_line(1, "BBS", 1000, 1000, 1000)}},
           {}};
    // Port 1 with other capacities than in a.txt, so that the later runs show which source its
    // values came from.
    const std::string e1_new = entry(1, "BBS", 1000, 1000, 1000);
    const std::string r1_new = record(1, 1000, 1000, 1000);
    // The loading steps differ between the runs only in the last port number read from the port
    // file.
    auto head = [](unsigned last_port) {
      return Screen().loaded(progress(3), 10, progress(last_port));
    };
    // Nothing is on disk yet, so there is no reading step, and ports 1 and 2 go from a.txt into
    // the new file.
    c.runs.push_back(make_run(
        args_for("a.txt", {"/bports.bin"}), head(2).binary_write("").searched(10, 1), 0,
        {report_file(report({{e1, e2}})), File{"ports.bin", binary(10, {{1, r1}, {2, r2}})}}));
    // b.txt lists only port 3. Ports 1 and 2 come from the binary file and are starred, port 3 is
    // not, and the rewritten file holds all three. Sectors 2 and 3 have no warp between them, so
    // there are two pairs, both with sector 1.
    c.runs.push_back(make_run(args_for("b.txt", {"/bports.bin"}),
                              head(3).binary_read("").binary_write("").searched(10, 2), 0,
                              {report_file(report({{entry(1, "BBS", 100, 200, 300, true),
                                                    entry(2, "SSB", 400, 500, 600, true)},
                                                   {entry(1, "BBS", 100, 200, 300, true), e3}})),
                               File{"ports.bin", binary(10, {{1, r1}, {2, r2}, {3, r3}})}}));
    // Port 1 takes its new capacities from c.txt and loses its star, port 2 is zapped, and port 3
    // still comes from the binary file. That leaves one pair, 1 with 3.
    c.runs.push_back(
        make_run(args_for("c.txt", {"/bports.bin", "/z2"}),
                 head(1).binary_read("").zap(progress(2)).binary_write("").searched(10, 1), 0,
                 {report_file(report({{e1_new, entry(3, "BSB", 700, 800, 900, true)}})),
                  File{"ports.bin", binary(10, {{1, r1_new}, {3, r3}})}}));
    // Zapping comes after both files are read, so it removes port 1 even though c.txt lists it in
    // this very run. Port 3 alone makes no pair.
    c.runs.push_back(
        make_run(args_for("c.txt", {"/bports.bin", "/z1"}),
                 head(1).binary_read("").zap(progress(1)).binary_write("").searched(10, 0), 0,
                 {empty_report(), File{"ports.bin", binary(10, {{3, r3}})}}));
    // Without a zap, c.txt brings port 1 back. Port 2, zapped two runs earlier and listed nowhere
    // since, stays gone.
    c.runs.push_back(
        make_run(args_for("c.txt", {"/bports.bin"}),
                 head(1).binary_read("").binary_write("").searched(10, 1), 0,
                 {report_file(report({{e1_new, entry(3, "BSB", 700, 800, 900, true)}})),
                  File{"ports.bin", binary(10, {{1, r1_new}, {3, r3}})}}));
    cases.push_back(c);
  }

  // A class byte of 0 gives no port whatever follows it, and is written back as zeros.
  {
    // The port file is empty, so every port can come only from the binary file and both entries in
    // the report are starred. Record 2 has class 0 with capacities of 5; the expected file leaves
    // sector 2 out of its list, which is how the zeros are asked for.
    Files inputs = universe(kSectors, "");
    inputs.push_back(
        File{"ports.bin", binary(10, {{1, r1}, {2, record(0, 5, 5, 5)}, {3, record(4, 7, 8, 9)}})});
    cases.push_back(single("class_zero_is_no_port", inputs, with_universe({"/n10", "/bports.bin"}),
                           Screen()
                               .loaded(progress(3), 10, progress(0))
                               .binary_read("")
                               .binary_write("")
                               .searched(10, 1),
                           0,
                           {report_file(report({{entry(1, "BBS", 100, 200, 300, true),
                                                 entry(3, "SSB", 7, 8, 9, true)}})),
                            File{"ports.bin", binary(10, {{1, r1}, {3, record(4, 7, 8, 9)}})}}));
  }
  {
    // The binary file gives port 1 another class and other capacities than the port file does. The
    // report must show the port file's values without a star, and the rewritten file must hold
    // them too.
    Files inputs = universe(kSectors, ports12);
    inputs.push_back(File{"ports.bin", binary(10, {{1, record(4, 1, 1, 1)}})});
    cases.push_back(single(
        "port_data_file_wins", inputs, with_universe({"/n10", "/bports.bin"}),
        Screen()
            .loaded(progress(3), 10, progress(2))
            .binary_read("")
            .binary_write("")
            .searched(10, 1),
        0, {report_file(report({{e1, e2}})), File{"ports.bin", binary(10, {{1, r1}, {2, r2}})}}));
  }

  // How many bytes make N records: a partial record after the last is ignored,
  // a whole one more is refused.
  struct Size {
    // A record takes 7 bytes, so ten sectors need 70. With 69 bytes the last record is incomplete;
    // 71 and 76 bytes still hold only ten whole records; 77 bytes hold an eleventh.
    std::string name;
    std::string file;
    std::string_view refusal;  // empty: the file is read and written back
    // What the error names as its place. Only a bad class belongs to a certain sector, so the
    // errors about size keep this default.
    std::string text = "N/A";
  };
  // Ten records without a port: a valid file whose bytes can be cut or added to at the end. It is
  // also what a successful run must write back.
  const std::string ten = binary(10);
  // The last entry has both faults, a record too many and a bad class in it. The count is what
  // gets reported, so the class of a record past the sector count is not judged.
  const std::vector<Size> sizes = {
      {"empty_file_is_too_short", "", kNotEnough},
      {"one_byte_short", ten.substr(0, 69), kNotEnough},
      {"written_for_fewer_sectors", binary(9), kNotEnough},
      {"exactly_n_records", ten, {}},
      {"one_byte_more_is_ignored", ten + std::string(1, '\x01'), {}},
      {"six_bytes_more_are_ignored", ten + std::string(6, '\x01'), {}},
      {"written_for_more_sectors", binary(11), kTooMany},
      {"class_above_8", binary(10, {{3, record(9, 0, 0, 0)}}), kBadClass, "sector 3"},
      {"class_above_8_after_the_last_record", binary(11, {{11, record(9, 0, 0, 0)}}), kTooMany},
  };
  for (const auto& s : sizes) {
    // No sectors and no ports are loaded, so the outcome depends on the binary file alone.
    Files inputs = universe("", "");
    inputs.push_back(File{"ports.bin", s.file});
    Screen screen;
    screen.loaded(progress(0), 10, progress(0)).binary_read("");
    // An empty report is expected on both paths, also when the binary file is refused and no
    // search takes place.
    Files files = {empty_report()};
    int status = 2;
    if (s.refusal.empty()) {
      screen.binary_write("").searched(10, 0);
      // Exactly ten records again: surplus bytes that were ignored in reading are not carried into
      // the new file.
      files.push_back(File{"ports.bin", ten});
      status = 0;
    } else {
      screen.port_error(0, s.text, s.refusal);
    }
    cases.push_back(
        single(s.name, inputs, with_universe({"/n10", "/bports.bin"}), screen, status, files));
  }
  {
    // Port 10 is already known from the port file, so its binary record would not be used. Its
    // class of 200 is refused all the same: the check does not depend on whether the record is
    // needed.
    Files inputs = universe("", port_line(10, "BBS", 1, 1, 1));
    inputs.push_back(File{"ports.bin", binary(10, {{10, record(200, 1, 1, 1)}})});
    cases.push_back(single("class_above_8_under_a_port_from_the_port_file", inputs,
                           with_universe({"/n10", "/bports.bin"}),
                           Screen()
                               .loaded(progress(0), 10, progress(10))
                               .binary_read("")
                               .port_error(0, "sector 10", kBadClass),
                           2, {empty_report()}));
  }

  // The reading counter shows r before record r is read, also the r that meets
  // the end; the writing counter only multiples of 50 up to N.
  {
    // The two counters part here: reading looks for a record 1000 and meets the end there, so 1000
    // is shown, while writing stops at 999 and shows 950 last.
    Files inputs = universe("", "");
    inputs.push_back(File{"ports.bin", binary(999)});
    cases.push_back(single("counters_of_999_sectors", inputs,
                           with_universe({"/n999", "/bports.bin"}),
                           Screen()
                               .loaded(progress(0), 999, progress(0))
                               .binary_read(fifties(1000))
                               .binary_write(fifties(999))
                               .searched(999, 0),
                           0, {empty_report(), File{"ports.bin", binary(999)}}));
  }
  {
    // The largest count that 16 bits hold, where a 16-bit counter stepping past the last record
    // would wrap to 0. Both counters show 65500 last, since 65536, where reading meets the end, is
    // no multiple of 50.
    Files inputs = universe("", "");
    inputs.push_back(File{"ports.bin", binary(65535)});
    cases.push_back(single("file_of_65535_records", inputs,
                           with_universe({"/n65535", "/bports.bin"}),
                           Screen()
                               .loaded(progress(0), 65535, progress(0))
                               .binary_read(fifties(65535))
                               .binary_write(fifties(65535))
                               .searched(65535, 0),
                           0, {empty_report(), File{"ports.bin", binary(65535)}}));
  }

  // The report's example, with 1240's port from the binary file; the finder
  // lists the pair of primary 1000 first.
  {
    // A minus sign marks a product the port buys and may stand apart from its number, as in the
    // line for 1234. At 100% the capacity equals the quantity, so 87 becomes SBB with 2900, 100
    // and 980. Port 1240 is missing from this text on purpose: only the binary file has it.
    Files inputs = universe("87 1000\n1000 87\n1234 1240\n1240 1234\n",
                            "87 2900 100% -100 100% -980 100%\n"
                            "1000 -3000 100% 120 100% 2600 100%\n"
                            "1234 - 2000 100% - 1800 100% 800 100%\n");
    inputs.push_back(File{"ports.bin", binary(1240, {{1240, record(4, 1800, 1900, 2500)}})});
    // Both pairs fit the /t pattern: the first port buys Fuel Ore and sells Equipment, and the
    // second does the reverse. Organics may go either way: 1000 sells it to 87, but 1234 buys it
    // from 1240. Only 1240 carries the star. All four ports end up in the binary file, not just
    // the one that was there before.
    cases.push_back(single(
        "report_stars_ports_from_the_binary_file", inputs,
        with_universe({"/n1240", "/tBxS_SxB", "/bports.bin"}),
        Screen()
            .loaded(progress(1240), 1240, progress(1234))
            .binary_read(fifties(1240))
            .binary_write(fifties(1240))
            .searched(1240, 2),
        0,
        {report_file("  1000 - BSS -  3000   120  2600           1234 - BBS -  2000  1800   800\n"
                     "    87 - SBB -  2900   100   980         * 1240 - SSB -  1800  1900  2500\n"
                     "\n"),
         File{"ports.bin", binary(1240, {{87, record(3, 2900, 100, 980)},
                                         {1000, record(6, 3000, 120, 2600)},
                                         {1234, record(1, 2000, 1800, 800)},
                                         {1240, record(4, 1800, 1900, 2500)}})}}));
  }

  // Writing: the new file replaces the old one whole, or not at all.
  {
    // 1000 records take 7000 bytes, more than the size limit set on the run below, so the write
    // must break off partway. The port in record 5 makes the old contents differ from a file of
    // zeros.
    Files inputs = universe("", "");
    inputs.push_back(File{"ports.bin", binary(1000, {{5, record(1, 1, 2, 3)}})});
    // How much of the writing counter appears before the failure is left open by anything(); only
    // the error message after it is fixed.
    Case c =
        single("failed_write_keeps_the_old_file", inputs, with_universe({"/n1000", "/bports.bin"}),
               Screen()
                   .loaded(progress(0), 1000, progress(0))
                   .binary_read(fifties(1000))
                   .binary_write("")
                   .anything()
                   .file_error("Error writing binary port file."),
               4, {empty_report()});
    // Set on the run itself, as single() is given no limit. It must stay below 7000 bytes, or the
    // write would succeed and the case would show nothing.
    c.runs[0].file_size_limit = 4096;
    cases.push_back(c);
  }
  // The directory nodir is not among the inputs. The failure shows only after the sectors and
  // ports are loaded, by which time the empty report exists.
  cases.push_back(single("file_that_cannot_be_created", universe(kSectors, ports12),
                         with_universe({"/n10", "/bnodir/ports.bin"}),
                         Screen().loaded(progress(3), 10, progress(2)).usage_after_phases(), 1,
                         {empty_report()}));
  {
    // The mode is set on both the old and the expected file. A replacement made as a new file
    // would get default permissions unless the old ones were carried over.
    Files inputs = universe(kSectors, ports12);
    File old{"ports.bin", binary(10)};
    old.mode = 0640;
    inputs.push_back(old);
    File written{"ports.bin", binary(10, {{1, r1}, {2, r2}})};
    written.mode = 0640;
    cases.push_back(single("rewrite_keeps_permission_bits", inputs,
                           with_universe({"/n10", "/bports.bin"}),
                           Screen()
                               .loaded(progress(3), 10, progress(2))
                               .binary_read("")
                               .binary_write("")
                               .searched(10, 1),
                           0, {report_file(report({{e1, e2}})), written}));
  }
  {
    // The new contents must land in real.bin while link.bin stays a link. Renaming a new file onto
    // the name given in /b would replace the link itself and leave real.bin as it was.
    Files inputs = universe(kSectors, ports12);
    inputs.push_back(File{"real.bin", binary(10)});
    inputs.push_back(symlink_file("link.bin", "real.bin"));
    cases.push_back(single("rewrite_through_a_symbolic_link", inputs,
                           with_universe({"/n10", "/blink.bin"}),
                           Screen()
                               .loaded(progress(3), 10, progress(2))
                               .binary_read("")
                               .binary_write("")
                               .searched(10, 1),
                           0,
                           {report_file(report({{e1, e2}})), symlink_file("link.bin", "real.bin"),
                            File{"real.bin", binary(10, {{1, r1}, {2, r2}})}}));
  }
  // With no name after /b the run goes as if the switch were absent: the screen has no reading or
  // writing step, and the report is the only file expected.
  cases.push_back(single("empty_binary_name_names_no_file", universe(kSectors, ports12),
                         with_universe({"/n10", "/b"}),
                         Screen().loaded(progress(3), 10, progress(2)).searched(10, 1), 0,
                         {report_file(report({{e1, e2}}))}));

  // Guards against writing one file over another, before anything is emptied.
  const std::string bad_report = "Bad report filename: ";
  // Neither name exists yet, so the clash cannot be found by comparing files on disk.
  cases.push_back(single("report_and_binary_file_are_one_new_file", universe(kSectors, ports12),
                         with_universe({"/ox", "/bx"}), refused(bad_report, "x"), 1));
  {
    // Here the file exists already and holds valid records, which opening it as the report would
    // wipe out.
    Files inputs = universe(kSectors, ports12);
    inputs.push_back(File{"data.bin", binary(10)});
    cases.push_back(single("report_is_the_binary_file", inputs,
                           with_universe({"/bdata.bin", "/odata.bin"}),
                           refused(bad_report, "data.bin"), 1));
  }
  // A binary file that is also an input gets the usage text; the message about the report's name
  // is kept for clashes with the report.
  cases.push_back(single("binary_file_is_the_sector_file", universe(kSectors, ports12),
                         with_universe({"/bsectors.txt"}), usage(), 1));
  // The two spellings differ, ./ports.txt and ports.txt, so comparing the names as text would miss
  // that they are one file.
  cases.push_back(single("binary_file_is_the_port_file_by_another_path",
                         universe(kSectors, ports12), with_universe({"/b./ports.txt"}), usage(),
                         1));
  // A dangling link writes to the file it would create: the same file as the
  // other name, either way round.
  {
    // The link's target does not exist yet, so the link has to be followed by name. The message
    // gives the report's name as it was typed, dl, not the target's.
    Files inputs = universe(kSectors, ports12);
    inputs.push_back(symlink_file("dl", "new.bin"));
    cases.push_back(single("report_is_a_dangling_link_to_the_binary_file", inputs,
                           with_universe({"/odl", "/bnew.bin"}), refused(bad_report, "dl"), 1));
  }
  {
    // No /o is given, so the report has its default name, pairs.lst, which is where the link
    // leads. The message names the report again, although the link was given for the binary file.
    Files inputs = universe(kSectors, ports12);
    inputs.push_back(symlink_file("dl", "pairs.lst"));
    cases.push_back(single("binary_file_is_a_dangling_link_to_the_report", inputs,
                           with_universe({"/bdl"}), refused(bad_report, "pairs.lst"), 1));
  }
  // sectors.txt is given as report and as binary file, and it is the sector file too, so either
  // guard could refuse the run. The report's message is the one that must appear.
  cases.push_back(single("report_guard_comes_first", universe(kSectors, ports12),
                         with_universe({"/bsectors.txt", "/osectors.txt"}),
                         refused(bad_report, "sectors.txt"), 1));
  return cases;
}

// Sector 1 is the hub: it buys what 2, 3 and 5 sell and sells the Equipment they buy, and those
// three have no warps among themselves. Each pair therefore needs port 1, and removing ports
// changes the number of pairs in a way that is easy to foresee.
std::vector<Case> zapping_cases() {
  std::vector<Case> cases;
  const std::string ports = port_line(1, "BBS", 1, 1, 1) + port_line(2, "SSB", 2, 2, 2) +
                            port_line(3, "SSB", 3, 3, 3) + port_line(5, "SSB", 5, 5, 5);
  const std::string sectors = "1 2 3 5\n2 1\n3 1\n5 1\n";
  // Entries are shown in command-line order, each one, also those without a
  // port and those above the sector count; nothing is written without /b.
  cases.push_back(
      single("zap_in_command_line_order", universe(sectors, ports),
             with_universe({"/n10", "/z5", "/z4", "/z3", "/z5", "/z70"}),
             Screen()
                 .loaded(progress(5), 10, progress(5))
                 .zap(progress(5) + progress(4) + progress(3) + progress(5) + progress(70))
                 .searched(10, 1),
             0, {report_file(report({{entry(1, "BBS", 1, 1, 1), entry(2, "SSB", 2, 2, 2)}}))}));
  // The capital letter shows that the switch is taken in either case. Ports 2, 3 and 5 are still
  // there, but without port 1 none of them has a partner.
  cases.push_back(
      single("zap_of_a_primary", universe(sectors, ports), with_universe({"/n10", "/Z1"}),
             Screen().loaded(progress(5), 10, progress(5)).zap(progress(1)).searched(10, 0), 0,
             {empty_report()}));
  return cases;
}

#if KESTRINE_E2E_BINARY_CASES
// The names given here head the two groups in the test list, so a filter on them selects one group
// without the other.
E2E_CASES(BinaryFile, binary_file_cases);
E2E_CASES(Zapping, zapping_cases);
#else
E2E_CASES(DISABLED_BinaryFile, binary_file_cases);
E2E_CASES(DISABLED_Zapping, zapping_cases);
#endif

}  // namespace
}  // namespace e2e
