// The program on a terminal: the space bar during the search, other keys,
// Ctrl-C in each phase and in a read that never ends, the cursor, the terminal
// mode afterwards, and the priority of the search.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "session.h"
#include "support/files.h"
#include "support/text.h"

namespace terminal {
namespace {

namespace fs = std::filesystem;

constexpr bool kReducedBuild = KESTRINE_TERMINAL_REDUCED != 0;
constexpr std::string_view kHide = "\x1b[?25l";
constexpr std::string_view kShow = "\x1b[?25h";
constexpr const char* kNoState = "a process's state cannot be told here (no /proc, no ps)";
constexpr const char* kNoHold = "needs a pipe of one page and a process's state";
using support::kAborting;
using support::kBinaryReadCaption;
using support::kBinaryWriteCaption;
using support::kOneWayCaption;
using support::kPortCaption;
using support::kSearchCaption;
using support::kSectorCaption;

// The universe of the long runs: every sector warps both ways to its
// neighbours, and every port buys Equipment, so with xxB_xxB each sector s
// below N pairs with s + 1. Each phase writes far more progress than a pipe of
// one page holds.
constexpr unsigned kLarge = 65535;

class WorkDirectory : public support::ScratchDirectory {
 public:
  WorkDirectory() : ScratchDirectory("kestrine-terminal") {}
  // Session keeps a file output beside the directory.
  ~WorkDirectory() {
    std::error_code ignored;
    fs::remove(path().string() + ".out", ignored);
  }
  fs::path operator/(const char* name) const { return path() / name; }

  void write(const char* name, const std::string& bytes) const {
    support::write_file(path() / name, bytes);
  }
  std::string read(const char* name) const { return support::read_file(path() / name); }
  std::set<std::string> names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path())) names.insert(entry.path().filename());
    return names;
  }
};

std::string port_line(unsigned s) {
  return std::to_string(s) + "  100 100%  100 100% - 100 100%\n";  // SSB
}

// With a `reach` above 1 each sector warps to the `reach` sectors on either
// side, for some 65535 * reach pairs: a report of megabytes.
void write_large_universe(const WorkDirectory& dir, unsigned reach = 1,
                          const char* sector_file = "sectors.txt") {
  std::string sectors;
  std::string ports;
  for (unsigned s = 1; s <= kLarge; ++s) {
    sectors += std::to_string(s);
    for (unsigned n = s > reach ? s - reach : 1; n <= s + reach && n <= kLarge; ++n) {
      if (n != s) (sectors += ' ') += std::to_string(n);
    }
    sectors += '\n';
    ports += port_line(s);
  }
  dir.write(sector_file, sectors);
  dir.write("ports.txt", ports);
}

std::vector<std::string> large_arguments() {
  return {"/n65535", "/ssectors.txt", "/rports.txt", "/txxB_xxB"};
}

// "Number of pairs found: " and its count, or -1.
long pairs_found(const std::string& output) {
  constexpr std::string_view label = "Number of pairs found: ";
  const std::size_t at = output.rfind(label);
  if (at == std::string::npos) return -1;
  return std::strtol(output.c_str() + at + label.size(), nullptr, 10);
}

// The numbers that the progress line after the last `caption` shows, and the
// text after them.
struct ProgressLine {
  std::vector<unsigned> shown;
  std::string rest;
  bool found = false;
};

ProgressLine progress_after(const std::string& output, std::string_view caption) {
  ProgressLine line;
  const std::size_t at = output.rfind(caption);
  if (at == std::string::npos) return line;
  line.found = true;
  std::string_view rest(output);
  rest.remove_prefix(at + caption.size());
  while (rest.size() >= 10 && rest.substr(0, 5) == "\b\b\b\b\b" &&
         rest.substr(5, 5).find_first_not_of(" 0123456789") == std::string_view::npos) {
    line.shown.push_back(static_cast<unsigned>(std::stoul(std::string(rest.substr(5, 5)))));
    rest.remove_prefix(10);
  }
  line.rest = rest;
  return line;
}

std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The report's pairs in order, each as its two 32-character entries; a report
// that is not made of whole groups fails the test.
std::vector<std::string> report_pairs(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(report.substr(start, end - start));
  }
  EXPECT_EQ(start, report.size()) << "text after the last line end";
  EXPECT_EQ(lines.size() % 3, 0u) << "not whole groups of three lines";
  std::vector<std::string> pairs;
  for (std::size_t g = 0; g + 2 < lines.size(); g += 3) {
    const std::string& primaries = lines[g];
    const std::string& partners = lines[g + 1];
    EXPECT_TRUE(lines[g + 2].empty());
    pairs.push_back(primaries.substr(0, 32) + partners.substr(0, 32));
    if (primaries.size() > 32) pairs.push_back(primaries.substr(41) + partners.substr(41));
  }
  return pairs;
}

void expect_cursor_hidden_then_shown(const std::string& output) {
  EXPECT_EQ(occurrences(output, kHide), 1u);
  EXPECT_EQ(occurrences(output, kShow), 1u);
  EXPECT_LT(output.find(kHide), output.find(kShow));
}

// --- The cursor codes and the terminal type -----------------------------------

// The cursor is hidden only on a terminal that takes the codes: a terminal
// that says it is dumb (an editor's shell buffer), or that names no type at
// all, would show them as text. The run is the same apart from the codes.
TEST(TerminalType, CursorCodesOnlyWhereTheTerminalTakesThem) {
  struct Case {
    const char* term;
    bool codes;
  };
  const Case cases[] = {{"xterm", true}, {"vt100", true}, {"dumb", false}, {"", false}};
  std::string plain;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("TERM=") + c.term);
    WorkDirectory dir;
    dir.write("sectors.txt", "1 2\n2 1\n");
    dir.write("ports.txt", port_line(1) + port_line(2));
    Launch launch{
        dir.path(), {"/n10", "/ssectors.txt", "/rports.txt", "/txxB_xxB"}, Output::kTerminal, ""};
    launch.term = c.term;
    Session session(launch);
    ASSERT_EQ(session.finish(), 0);
    std::string output = session.output();
    if (c.codes) {
      EXPECT_TRUE(output.starts_with(kHide)) << output;
      EXPECT_TRUE(output.ends_with(kShow)) << output;
      expect_cursor_hidden_then_shown(output);
      output = output.substr(kHide.size(), output.size() - kHide.size() - kShow.size());
    } else {
      EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
    }
    if (plain.empty()) plain = output;
    EXPECT_EQ(output, plain);
    EXPECT_EQ(pairs_found(output), 1);
  }
}

// --- Keys typed before the search ------------------------------------------

struct TypedAhead {
  const char* name;
  const char* keys;
  Output output;
  bool stops;  // the search ends at its first sector, with no pair
};

void PrintTo(const TypedAhead& keys, std::ostream* out) { *out << keys.name; }

class KeysBeforeSearch : public testing::TestWithParam<TypedAhead> {};

// Three sectors in a row with Equipment-buying ports: the pairs (1, 2), (2, 3).
struct SmallRun {
  int status;
  std::string output;
  std::string report;
  bool mode_kept;
  int input_left;
};

SmallRun run_small(const char* keys, Output output) {
  WorkDirectory dir;
  dir.write("sectors.txt", "1 2\n2 1 3\n3 2\n");
  dir.write("ports.txt", port_line(1) + port_line(2) + port_line(3));
  Session session(
      {dir.path(), {"/n10", "/ssectors.txt", "/rports.txt", "/txxB_xxB"}, output, keys});
  SmallRun run;
  run.status = session.finish();
  run.output = session.output();
  run.report = dir.read("pairs.lst");
  run.mode_kept = same_mode(session.mode_before(), session.mode_after());
  run.input_left = session.input_left();
  return run;
}

TEST_P(KeysBeforeSearch, CountWhenTheSearchPolls) {
  const TypedAhead& keys = GetParam();
  const SmallRun run = run_small(keys.keys, keys.output);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(pairs_found(run.output), keys.stops ? 0 : 2) << run.output;
  if (keys.stops) {
    EXPECT_EQ(run.report, "");
  } else {
    const SmallRun untouched = run_small("", Output::kTerminal);
    ASSERT_EQ(pairs_found(untouched.output), 2);
    EXPECT_EQ(run.report, untouched.report);
  }
  EXPECT_TRUE(run.mode_kept);
  // Every code was read, or discarded with the space: none is left for the shell.
  EXPECT_EQ(run.input_left, 0);

  const std::string ending =
      "\n\nNumber of pairs found: " + std::to_string(keys.stops ? 0 : 2) + "\n";
  if (keys.output == Output::kTerminal) {
    expect_cursor_hidden_then_shown(run.output);
    EXPECT_TRUE(run.output.starts_with(kHide)) << run.output;
    EXPECT_TRUE(run.output.ends_with(ending + std::string(kShow))) << run.output;
  } else {
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
    EXPECT_TRUE(run.output.ends_with(ending)) << run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    , KeysBeforeSearch,
    testing::Values(TypedAhead{"None", "", Output::kTerminal, false},
                    TypedAhead{"Space", " ", Output::kTerminal, true},
                    TypedAhead{"LetterArrowAndTab", "x\x1b[A\t\x1bOB", Output::kTerminal, false},
                    TypedAhead{"SpaceAmongOtherKeys", "x \x1b[Ay", Output::kTerminal, true},
                    TypedAhead{"SpaceWithOutputInAFile", " ", Output::kFile, true},
                    TypedAhead{"ArrowWithOutputInAFile", "\x1b[B", Output::kFile, false}),
    [](const testing::TestParamInfo<TypedAhead>& info) { return std::string(info.param.name); });

// --- The space during a long search ----------------------------------------

// Holds `session` at a progress update of its search, with the keyboard open,
// and types the space there.
testing::AssertionResult space_during_search(Session& session) {
  if (!session.read_until(kSearchCaption)) return testing::AssertionFailure() << "no search";
  if (!session.hold()) return testing::AssertionFailure() << "not held during the search";
  session.type(" ");
  if (!session.wait_for_input_queued(1)) return testing::AssertionFailure() << "no space queued";
  return testing::AssertionSuccess();
}

TEST(LongSearch, SpaceStopsItAtTheNextSectorWithThePairsSoFar) {
  if (!Session::can_hold()) GTEST_SKIP() << kNoHold;
  WorkDirectory dir;
  write_large_universe(dir);

  Session full({dir.path(), large_arguments(), Output::kPipe, ""});
  ASSERT_EQ(full.finish(), 0);
  ASSERT_EQ(pairs_found(full.output()), long{kLarge - 1});
  const std::vector<std::string> all_pairs = report_pairs(dir.read("pairs.lst"));
  ASSERT_EQ(all_pairs.size(), std::size_t{kLarge - 1});

  Session stopped({dir.path(), large_arguments(), Output::kPipe, ""});
  ASSERT_TRUE(space_during_search(stopped));
  EXPECT_EQ(stopped.finish(), 0);

  const std::string output = stopped.output();
  const ProgressLine search = progress_after(output, kSearchCaption);
  ASSERT_FALSE(search.shown.empty()) << output;
  const unsigned last_shown = search.shown.back();
  const long count = pairs_found(output);
  EXPECT_GT(count, 0);
  EXPECT_LT(count, long{kLarge - 1});
  // Held at the update for sector `last_shown`, the search polls right after it
  // and stops before examining that sector: primaries 1 .. last_shown - 1.
  EXPECT_EQ(count, long{last_shown} - 1);
  EXPECT_EQ(search.rest, "\n\nNumber of pairs found: " + std::to_string(count) + "\n");

  const std::string report = dir.read("pairs.lst");
  EXPECT_EQ(occurrences(report, "\n"), 3 * ((static_cast<std::size_t>(count) + 1) / 2));
  const std::vector<std::string> pairs = report_pairs(report);
  ASSERT_EQ(pairs.size(), static_cast<std::size_t>(count));
  EXPECT_TRUE(std::equal(pairs.begin(), pairs.end(), all_pairs.begin()));

  EXPECT_EQ(output.find('\x1b'), std::string::npos);
  EXPECT_EQ(stopped.terminal_text(), "") << "the space was echoed";
  EXPECT_TRUE(same_mode(stopped.mode_before(), stopped.mode_after()));
}

// With "/l" at the last sector of the line of sectors, the pairs so far are
// reported nearest first: from the last one found back to the first.
TEST(LongSearch, SpaceStopsANearestFirstSearchWithThePairsSoFarInThatOrder) {
  if (kReducedBuild) GTEST_SKIP() << "the reduced build has no /l";
  if (!Session::can_hold()) GTEST_SKIP() << kNoHold;
  WorkDirectory dir;
  write_large_universe(dir);
  std::vector<std::string> arguments = large_arguments();
  arguments.push_back("/l65535");

  Session stopped({dir.path(), arguments, Output::kPipe, ""});
  ASSERT_TRUE(space_during_search(stopped));
  EXPECT_EQ(stopped.finish(), 0);

  const std::string output = stopped.output();
  const ProgressLine search = progress_after(output, kSearchCaption);
  ASSERT_FALSE(search.shown.empty()) << output;
  const long count = pairs_found(output);
  ASSERT_GT(count, 0);
  ASSERT_LT(count, long{kLarge - 1});
  EXPECT_EQ(count, long{search.shown.back()} - 1);
  // The nearest is the last found, (count, count + 1), its partner the nearer.
  const long warps = long{kLarge} - (count + 1);
  EXPECT_EQ(search.rest, "\n\nNumber of pairs found: " + std::to_string(count) +
                             "\n\nNearest pair to sector 65535: " + std::to_string(count) +
                             " and " + std::to_string(count + 1) + ", " + std::to_string(warps) +
                             (warps == 1 ? " warp away.\n" : " warps away.\n"));

  const std::vector<std::string> pairs = report_pairs(dir.read("pairs.lst"));
  ASSERT_EQ(pairs.size(), static_cast<std::size_t>(count));
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto primary = static_cast<unsigned>(count) - k;
    ASSERT_EQ(pairs[k].substr(0, 6),
              " " + std::string(5 - std::to_string(primary).size(), ' ') + std::to_string(primary))
        << "pair " << k;
    ASSERT_EQ(std::stoul(pairs[k].substr(33, 5)), primary + 1) << "pair " << k;
  }
}

// Ctrl-C that comes with the space still ends the run, before any count.
TEST(LongSearch, CtrlCWithTheSpaceEndsTheRun) {
  if (!Session::can_hold()) GTEST_SKIP() << kNoHold;
  WorkDirectory dir;
  write_large_universe(dir);
  Session stopped({dir.path(), large_arguments(), Output::kPipe, ""});
  ASSERT_TRUE(stopped.read_until(kSearchCaption));
  ASSERT_TRUE(stopped.hold());
  stopped.type(" \x03");
  EXPECT_EQ(stopped.finish(), 1);
  const std::string output = stopped.output();
  EXPECT_TRUE(output.ends_with("\n\nAborting.\n")) << output;
  EXPECT_EQ(output.find("Number of pairs found"), std::string::npos);
  EXPECT_EQ(dir.read("pairs.lst"), "");
}

// The keyboard's mode does not depend on the one the run found: from a
// terminal left with `stty min 3 time 20`, a poll for a key must still neither
// wait for codes nor time out after 2 s.
TEST(LongSearch, KeyboardModeDoesNotWaitWhateverTheTerminalHad) {
  if (!Session::can_hold()) GTEST_SKIP() << "needs a pipe of one page and /proc";
  WorkDirectory dir;
  write_large_universe(dir);
  Launch launch{dir.path(), large_arguments(), Output::kPipe, ""};
  launch.set_up_mode = [](termios& mode) {
    mode.c_cc[VMIN] = 3;
    mode.c_cc[VTIME] = 20;
  };
  Session session(launch);
  ASSERT_EQ(session.mode_before().c_cc[VMIN], 3);
  ASSERT_EQ(session.mode_before().c_cc[VTIME], 20);
  ASSERT_TRUE(session.read_until(kSearchCaption));
  ASSERT_TRUE(session.hold());
  const termios keyboard = session.mode_now();
  EXPECT_EQ(keyboard.c_cc[VMIN], 0);
  EXPECT_EQ(keyboard.c_cc[VTIME], 0);
  EXPECT_EQ(keyboard.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(keyboard.c_lflag & ISIG, 0u);
  EXPECT_EQ(session.finish(), 0);
  EXPECT_TRUE(same_mode(session.mode_before(), session.mode_after()));
}

TEST(LongSearch, TerminalHangingUpEndsTheKeyboardNotTheSearch) {
  if (!Session::can_hold()) GTEST_SKIP() << kNoHold;
  WorkDirectory dir;
  write_large_universe(dir);
  Launch launch{dir.path(), large_arguments(), Output::kPipe, ""};
  launch.hangup_ignored = true;

  Session session(launch);
  ASSERT_TRUE(session.read_until(kSearchCaption));
  ASSERT_TRUE(session.hold());
  session.hang_up();  // from now on the terminal reads as ready, with nothing to read
  EXPECT_EQ(session.finish(), 0);
  EXPECT_EQ(pairs_found(session.output()), long{kLarge - 1});
}

// --- Ctrl-C and the signals that end a run, in each phase ---------------------

struct HeldPhase {
  const char* name;
  std::string_view caption;  // empty: the report write, after the pair count
  bool binary_replaced;      // the new binary file took the old one's place already
};

constexpr HeldPhase kReportWrite{"ReportWrite", "", true};

struct Ending {
  const char* name;
  int signal;  // 0: Ctrl-C typed on the terminal
};

struct SignalledPhase {
  HeldPhase phase;
  Ending ending;
};

void PrintTo(const SignalledPhase& c, std::ostream* out) {
  *out << c.ending.name << "In" << c.phase.name;
}

std::vector<SignalledPhase> signalled_phases() {
  const HeldPhase binary_write{"BinaryWrite", kBinaryWriteCaption, false};
  const HeldPhase search{"Search", kSearchCaption, true};
  std::vector<SignalledPhase> cases;
  for (const HeldPhase& phase :
       {HeldPhase{"SectorData", kSectorCaption, false},
        HeldPhase{"OneWayWarps", kOneWayCaption, false}, HeldPhase{"PortData", kPortCaption, false},
        HeldPhase{"BinaryRead", kBinaryReadCaption, false}, binary_write, search, kReportWrite}) {
    cases.push_back({phase, {"CtrlC", 0}});
  }
  for (const Ending& ending :
       {Ending{"Term", SIGTERM}, Ending{"Hangup", SIGHUP}, Ending{"Quit", SIGQUIT}}) {
    for (const HeldPhase& phase : {binary_write, search, kReportWrite}) {
      cases.push_back({phase, ending});
    }
  }
  return cases;
}

// The names a held run may have beside the inputs: the report, emptied, the
// reduced build's debug.log, and the temporary files where the system gives
// them a name.
bool name_of_a_run(const std::string& name) {
  return name == "pairs.lst" || name == "debug.log" || name.starts_with(".kestrine");
}

// The program stops itself (stop_at_sync.cc) as it syncs its third file: the
// binary file, its folder, then the report's temporary file, which then holds
// the whole report and has not taken the report's place yet.
class StoppedInReportWrite {
 public:
  StoppedInReportWrite() {
    ::setenv("LD_PRELOAD", KESTRINE_STOP_AT_SYNC, 1);
    ::setenv("STOP_AT_SYNC", "3", 1);
    // A sanitizer's runtime would want to be first among the preloaded.
    if (const char* options = std::getenv("ASAN_OPTIONS")) asan_options_ = options;
    const std::string options =
        (asan_options_ ? *asan_options_ + ":" : "") + "verify_asan_link_order=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
  }
  ~StoppedInReportWrite() {
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("STOP_AT_SYNC");
    if (asan_options_) {
      ::setenv("ASAN_OPTIONS", asan_options_->c_str(), 1);
    } else {
      ::unsetenv("ASAN_OPTIONS");
    }
  }
  StoppedInReportWrite(const StoppedInReportWrite&) = delete;
  StoppedInReportWrite& operator=(const StoppedInReportWrite&) = delete;

 private:
  std::optional<std::string> asan_options_;
};

class SignalledRun : public testing::TestWithParam<SignalledPhase> {};

TEST_P(SignalledRun, LeavesTerminalAndFilesWhole) {
  if (!Session::can_hold()) GTEST_SKIP() << kNoHold;
  const HeldPhase& phase = GetParam().phase;
  const Ending& ending = GetParam().ending;
  const bool in_report = phase.caption.empty();
  WorkDirectory dir;
  write_large_universe(dir, in_report ? 4 : 1);
  const std::string old_binary(std::size_t{kLarge} * 7, '\0');
  dir.write("ports.bin", old_binary);
  const std::set<std::string> names_before = dir.names();
  std::vector<std::string> arguments = large_arguments();
  arguments.push_back("/bports.bin");

  // The report is written without progress to hold on, so the run stops
  // itself there instead.
  std::optional<StoppedInReportWrite> stopped;
  if (in_report) stopped.emplace();
  std::optional<Session> session;
  session.emplace(Launch{dir.path(), arguments, Output::kPipe, ""});
  stopped.reset();
  if (in_report) {
    ASSERT_TRUE(session->read_until("Number of pairs found: "));
    ASSERT_TRUE(session->wait_until_stopped());
    EXPECT_EQ(dir.read("pairs.lst"), "");
  } else {
    ASSERT_TRUE(session->read_until(phase.caption));
    ASSERT_TRUE(session->hold());
  }
  for (const std::string& name : dir.names()) {
    EXPECT_TRUE(names_before.contains(name) || name_of_a_run(name)) << name;
  }

  if (ending.signal == 0) {
    // Ctrl-C clears the terminal's input queue as it raises the signal, so a
    // line typed first tells when the signal is on its way.
    session->type("x\n");
    ASSERT_TRUE(session->wait_for_input_queued(2));
    session->type("\x03");
    ASSERT_TRUE(session->wait_for_input_queued(0));
  } else {
    ::kill(session->pid(), ending.signal);
  }
  if (in_report) ::kill(session->pid(), SIGCONT);
  const int status = session->finish();
  if (ending.signal == 0) {
    EXPECT_EQ(status, 1);
  } else {
    EXPECT_EQ(session->end_signal(), ending.signal) << "status " << status;
  }

  // Only Ctrl-C has its say.
  const std::string said = ending.signal == 0 ? std::string(kAborting) : "";
  const std::string output = session->output();
  const ProgressLine line = progress_after(output, in_report ? kSearchCaption : phase.caption);
  ASSERT_TRUE(line.found) << output;
  EXPECT_FALSE(line.shown.empty());
  if (in_report) {
    EXPECT_EQ(line.rest,
              "\n\nNumber of pairs found: " + std::to_string(pairs_found(output)) + "\n" + said);
  } else {
    EXPECT_EQ(line.rest, said) << output;
  }
  EXPECT_EQ(output.find('\x1b'), std::string::npos);

  EXPECT_TRUE(same_mode(session->mode_before(), session->mode_after()));
  EXPECT_EQ(dir.read("pairs.lst"), "");
  // One port per sector, 7 bytes each, where the old file had none.
  EXPECT_EQ(dir.read("ports.bin") == old_binary, !phase.binary_replaced);
  EXPECT_EQ(dir.read("ports.bin").size(), old_binary.size());
  std::set<std::string> names_after = dir.names();
  names_after.erase("pairs.lst");
  names_after.erase("debug.log");
  EXPECT_EQ(names_after, names_before) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(, SignalledRun, testing::ValuesIn(signalled_phases()),
                         [](const testing::TestParamInfo<SignalledPhase>& info) {
                           return std::string(info.param.ending.name) + "In" +
                                  info.param.phase.name;
                         });

// --- Ctrl-C while a read waits for data --------------------------------------

// The sector data come through a FIFO that the test writes and keeps open, so
// the program ends up waiting in a read for more, and only the signal path can
// end it. Whether the writer then closes it or nothing ever comes, the run ends
// the same way, with the cursor shown again on the terminal; text the run had
// not flushed yet (the first caption, before any progress) comes out first.
struct WaitingRead {
  const char* name;
  bool lines;          // all sector lines come before the wait, else none
  bool writer_closes;  // after the signal
  int signal;          // 0: Ctrl-C typed on the terminal
};

void PrintTo(const WaitingRead& read, std::ostream* out) { *out << read.name; }

class InterruptedRead : public testing::TestWithParam<WaitingRead> {};

TEST_P(InterruptedRead, EndsWithTheCursorShown) {
  if (!Session::knows_state()) GTEST_SKIP() << kNoState;
  const WaitingRead& read = GetParam();
  WorkDirectory dir;
  ASSERT_EQ(::mkfifo((dir / "sectors.fifo").c_str(), 0600), 0);
  dir.write("ports.txt", "");
  const std::set<std::string> names_before = dir.names();
  Launch launch{dir.path(), {"/n65535", "/ssectors.fifo", "/rports.txt"}, Output::kTerminal, ""};
  // Ctrl-C on a terminal otherwise discards the output not shown yet: the
  // last updates, written out only as the read began to wait, could go.
  launch.set_up_mode = [](termios& mode) { mode.c_lflag |= NOFLSH; };
  Session session(launch);

  int fifo = -1;
  for (int attempt = 0; fifo < 0 && attempt < 60000; ++attempt) {
    fifo = ::open((dir / "sectors.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(fifo, 0) << "the program never opened the FIFO";
  // More than the pipe holds: written as the program takes it.
  std::string lines;
  if (read.lines) {
    for (unsigned s = 1; s <= kLarge; ++s) (lines += std::to_string(s)) += '\n';
  }
  std::string_view unwritten = lines;
  while (!unwritten.empty()) {
    const ssize_t n = ::write(fifo, unwritten.data(), unwritten.size());
    if (n > 0) unwritten.remove_prefix(static_cast<std::size_t>(n));
    ASSERT_TRUE(n > 0 || errno == EAGAIN) << std::strerror(errno);
    pollfd room{fifo, POLLOUT, 0};
    if (n <= 0) ::poll(&room, 1, 100);
  }

  ASSERT_TRUE(session.wait_until_blocked(fifo));  // everything read, waiting for more
  if (read.lines) {
    ASSERT_TRUE(session.read_until(kSectorCaption));
  }
  if (read.signal == 0) {
    session.type("\x03");
    ASSERT_TRUE(session.read_until("^C"));  // the terminal's echo: the signal is sent
  } else {
    ::kill(session.pid(), read.signal);
  }
  if (read.writer_closes) ::close(fifo);
  const int status = session.finish();
  if (!read.writer_closes) ::close(fifo);
  if (read.signal == 0) {
    EXPECT_EQ(status, 1);
  } else {
    EXPECT_EQ(session.end_signal(), read.signal);
  }

  std::string output = session.output();
  expect_cursor_hidden_then_shown(output);
  EXPECT_TRUE(output.starts_with(kHide)) << output;
  if (read.signal == 0) output.erase(output.find("^C"), 2);
  const std::string said = read.signal == 0 ? std::string(kAborting) : "";
  if (read.lines) {
    const ProgressLine line = progress_after(output, kSectorCaption);
    EXPECT_FALSE(line.shown.empty()) << output;
    EXPECT_EQ(line.rest, std::string(kShow) + said) << output;
  } else {
    EXPECT_EQ(output,
              std::string(kHide) + "\n" + std::string(kSectorCaption) + std::string(kShow) + said)
        << output;
  }
  EXPECT_TRUE(same_mode(session.mode_before(), session.mode_after()));
  EXPECT_EQ(dir.read("pairs.lst"), "");
  std::set<std::string> names_after = dir.names();
  names_after.erase("pairs.lst");
  names_after.erase("debug.log");
  EXPECT_EQ(names_after, names_before) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(
    , InterruptedRead,
    testing::Values(WaitingRead{"NothingFollows", true, false, 0},
                    WaitingRead{"WriterCloses", true, true, 0},
                    WaitingRead{"NothingEverCame", false, false, 0},
                    WaitingRead{"TermWhileNothingCame", false, false, SIGTERM}),
    [](const testing::TestParamInfo<WaitingRead>& info) { return std::string(info.param.name); });

// --- Ctrl-Z -------------------------------------------------------------------

// Stopped during the search, the run gives the terminal its mode back; the
// shell then continues it in the foreground (the keyboard mode is set again and
// the space stops the search) or in the background, after setting a mode of
// its own, which the run then neither reads in nor overwrites.
class StoppedSearch : public testing::TestWithParam<bool> {};

TEST_P(StoppedSearch, GivesTheTerminalBackAndTakesItOnlyInTheForeground) {
  if (!Session::can_hold()) GTEST_SKIP() << kNoHold;
  const bool foreground = GetParam();
  WorkDirectory dir;
  write_large_universe(dir);
  Launch launch{dir.path(), large_arguments(), Output::kPipe, ""};
  launch.job_control = true;
  Session session(launch);
  ASSERT_TRUE(session.read_until(kSearchCaption));
  ASSERT_TRUE(session.hold());
  EXPECT_FALSE(same_mode(session.mode_before(), session.mode_now())) << "the keyboard's mode";

  session.type("\x1a");
  ASSERT_TRUE(session.wait_until_stopped());
  EXPECT_TRUE(same_mode(session.mode_before(), session.mode_now()));

  termios shell_mode = session.mode_before();
  if (foreground) {
    session.continue_in_foreground();
  } else {
    shell_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // a line editor's
    session.set_mode(shell_mode);
    session.continue_in_background();
  }
  ASSERT_TRUE(session.wait_until_blocked());  // held at the same update again
  EXPECT_EQ(same_mode(session.mode_now(), shell_mode), !foreground);
  session.type(" ");
  ASSERT_TRUE(session.wait_for_input_queued(1));
  EXPECT_EQ(session.finish(), 0);

  const long count = pairs_found(session.output());
  if (foreground) {
    EXPECT_GT(count, 0);
    EXPECT_LT(count, long{kLarge - 1});
    EXPECT_EQ(session.input_left(), 0);
  } else {
    EXPECT_EQ(count, long{kLarge - 1});
    EXPECT_EQ(session.input_left(), 1) << "the space is the shell's";
  }
  EXPECT_TRUE(same_mode(session.mode_after(), shell_mode));
}

INSTANTIATE_TEST_SUITE_P(, StoppedSearch, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Foreground" : "Background");
                         });

// The cursor, hidden for the run on the terminal, shows while the run is
// stopped and is hidden again when it goes on in the foreground.
TEST(StoppedRun, ShowsTheCursorWhileStopped) {
  if (!Session::knows_state()) GTEST_SKIP() << kNoState;
  WorkDirectory dir;
  ASSERT_EQ(::mkfifo((dir / "sectors.fifo").c_str(), 0600), 0);
  dir.write("ports.txt", "");
  Launch launch{dir.path(), {"/n10", "/ssectors.fifo", "/rports.txt"}, Output::kTerminal, ""};
  launch.job_control = true;
  Session session(launch);
  int fifo = -1;
  for (int attempt = 0; fifo < 0 && attempt < 60000; ++attempt) {
    fifo = ::open((dir / "sectors.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(fifo, 0) << "the program never opened the FIFO";
  ASSERT_TRUE(session.wait_until_blocked(fifo));

  session.type("\x1a");
  ASSERT_TRUE(session.wait_until_stopped());
  ASSERT_TRUE(session.read_until(kShow));
  EXPECT_TRUE(same_mode(session.mode_before(), session.mode_now()));
  session.continue_in_foreground();
  ASSERT_TRUE(session.read_until(std::string(kShow) + std::string(kHide)));
  ::close(fifo);  // no sectors: the run goes through to its end
  EXPECT_EQ(session.finish(), 0);

  const std::string output = session.output();
  EXPECT_EQ(occurrences(output, kHide), 2u) << output;
  EXPECT_EQ(occurrences(output, kShow), 2u) << output;
  EXPECT_TRUE(output.ends_with("Number of pairs found: 0\n" + std::string(kShow))) << output;
  EXPECT_TRUE(same_mode(session.mode_before(), session.mode_after()));
}

// --- Two runs at once on one report --------------------------------------------

// A run held in its search while a second one writes the same report from
// start to end: each run's report takes the place of the file whole, so it
// holds one run's pairs and nothing of the other's.
TEST(TwoRuns, LeaveOneWholeReport) {
  if (!Session::can_hold()) GTEST_SKIP() << kNoHold;
  WorkDirectory dir;
  write_large_universe(dir, 3, "wide.txt");
  write_large_universe(dir);
  Session first({dir.path(), large_arguments(), Output::kPipe, ""});
  ASSERT_TRUE(first.read_until(kSearchCaption));
  ASSERT_TRUE(first.hold());

  Session second(
      {dir.path(), {"/n65535", "/swide.txt", "/rports.txt", "/txxB_xxB"}, Output::kPipe, ""});
  ASSERT_EQ(second.finish(), 0);
  const long second_count = pairs_found(second.output());
  ASSERT_GT(second_count, long{kLarge});
  EXPECT_EQ(report_pairs(dir.read("pairs.lst")).size(), static_cast<std::size_t>(second_count));

  ASSERT_EQ(first.finish(), 0);
  EXPECT_EQ(report_pairs(dir.read("pairs.lst")).size(), std::size_t{kLarge - 1});
}

// --- The priority of the search ------------------------------------------------

struct PriorityCase {
  const char* name;
  std::vector<std::string> switches;  // none: the default class 2, delta 0
  int search_nice;                    // -1: the nice value the program started with
};

void PrintTo(const PriorityCase& priority, std::ostream* out) { *out << priority.name; }

class SearchPriority : public testing::TestWithParam<PriorityCase> {};

TEST_P(SearchPriority, OnlyTheSearchRunsAtTheChosenPriority) {
  if (!Session::can_hold()) GTEST_SKIP() << kNoHold;
  const PriorityCase& priority = GetParam();
  if (kReducedBuild && !priority.switches.empty()) GTEST_SKIP() << "no priority switches";
  errno = 0;
  const int start = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  WorkDirectory dir;
  write_large_universe(dir);
  std::vector<std::string> arguments = large_arguments();
  arguments.insert(arguments.end(), priority.switches.begin(), priority.switches.end());

  Session session({dir.path(), arguments, Output::kPipe, ""});
  ASSERT_TRUE(session.read_until(kPortCaption));
  ASSERT_TRUE(session.hold());
  EXPECT_EQ(::getpriority(PRIO_PROCESS, session.pid()), start) << "while reading port data";
  ASSERT_TRUE(session.read_until(kSearchCaption));
  ASSERT_TRUE(session.hold());
  // Only a privileged user may go back up from a start above the class's value.
  int expected = priority.search_nice < 0 ? start : priority.search_nice;
  if (::geteuid() != 0) expected = std::max(expected, start);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, session.pid()), expected) << "while searching";
  // The threads of the run beside the search, the report's writing among
  // them, follow it (a sanitizer's own thread has another name).
  const fs::path tasks = "/proc/" + std::to_string(session.pid()) + "/task";
  std::error_code no_tasks;
  for (const fs::directory_entry& task : fs::directory_iterator(tasks, no_tasks)) {
    if (support::read_file(task.path() / "comm") != "kestrine work\n") continue;
    const auto id = static_cast<id_t>(std::stoul(task.path().filename().string()));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id);
    if (errno == 0) {
      EXPECT_EQ(nice, expected) << "thread " << id << ", while searching";
    }
  }
  EXPECT_EQ(session.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(, SearchPriority,
                         testing::Values(PriorityCase{"Default", {}, -1},
                                         PriorityCase{"Idle", {"/p1"}, 19},
                                         PriorityCase{"IdleHighestDelta", {"/p1", "/d31"}, 15}),
                         [](const testing::TestParamInfo<PriorityCase>& info) {
                           return std::string(info.param.name);
                         });

#if defined(__linux__)
// A cgroup of the cpu controller whose quota allows one processor, made beside
// this process's own group; enter() puts this process in it (a program it
// starts then starts there too) and leave() takes it back. made() is false
// where this user may not make one.
class OneProcessorGroup {
 public:
  OneProcessorGroup() {
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line) && folder_.empty();) {
      const std::size_t first = line.find(':');
      const std::size_t second = line.find(':', first + 1);
      if (second == std::string::npos) continue;
      const std::string controllers = line.substr(first + 1, second - first - 1);
      const std::string path = line.substr(second + 1);
      if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
        make("/sys/fs/cgroup/" + controllers + path,
             {{"cpu.cfs_quota_us", "100000"}, {"cpu.cfs_period_us", "100000"}});
      } else if (line.starts_with("0::")) {
        make("/sys/fs/cgroup" + path, {{"cpu.max", "100000 100000"}});
      }
    }
  }
  ~OneProcessorGroup() {
    leave();
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }
  OneProcessorGroup(const OneProcessorGroup&) = delete;
  OneProcessorGroup& operator=(const OneProcessorGroup&) = delete;

  bool made() const { return !folder_.empty(); }
  bool enter() { return made() && support::write_file(folder_ + "/cgroup.procs", own_pid()); }
  void leave() {
    if (made()) support::write_file(parent_ + "/cgroup.procs", own_pid());
  }

 private:
  static std::string own_pid() { return std::to_string(::getpid()) + "\n"; }

  void make(const std::string& parent, std::vector<std::pair<std::string, std::string>> settings) {
    const std::string folder = parent + "/kestrine-test-" + std::to_string(::getpid());
    if (::mkdir(folder.c_str(), 0755) != 0) return;
    for (const auto& [name, value] : settings) {
      if (!support::write_file(folder + "/" + name, value + "\n")) {
        ::rmdir(folder.c_str());
        return;
      }
    }
    parent_ = parent;
    folder_ = folder;
  }

  std::string parent_;
  std::string folder_;
};

// A run that may use one processor starts no thread beside its own, however
// large its universe: while it searches it has none. Where it may use more,
// the report's writing has one of its own meanwhile. (A sanitizer's own thread
// has another name.) A cgroup's CPU quota counts as its affinity mask does.
TEST(Threads, OneProcessorOneThread) {
  if (!Session::can_hold()) GTEST_SKIP() << kNoHold;
  WorkDirectory dir;
  write_large_universe(dir);
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const auto threads_while_searching = [&](bool one_processor, OneProcessorGroup* group) {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    // The program takes the mask and the group it is started with.
    if (one_processor) ::sched_setaffinity(0, sizeof one, &one);
    if (group) {
      EXPECT_TRUE(group->enter());
    }
    Session session({dir.path(), large_arguments(), Output::kPipe, ""});
    ::sched_setaffinity(0, sizeof all, &all);
    if (group) group->leave();
    EXPECT_TRUE(session.read_until(kSearchCaption));
    EXPECT_TRUE(session.hold());
    const fs::path tasks = "/proc/" + std::to_string(session.pid()) + "/task";
    std::error_code no_tasks;
    int count = 0;
    for (const fs::directory_entry& task : fs::directory_iterator(tasks, no_tasks))
      count += support::read_file(task.path() / "comm") == "kestrine work\n";
    EXPECT_EQ(session.finish(), 0);
    return count;
  };
  EXPECT_EQ(threads_while_searching(true, nullptr), 0);
  if (CPU_COUNT(&all) > 1) {
    EXPECT_GE(threads_while_searching(false, nullptr), 1);
    OneProcessorGroup group;
    if (!group.made()) GTEST_SKIP() << "no cgroup with a CPU quota can be made here";
    EXPECT_EQ(threads_while_searching(false, &group), 0);
  }
}
#endif

}  // namespace
}  // namespace terminal
