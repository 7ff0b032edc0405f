// Real I/O faults, end to end: each case makes the operating system refuse a
// read or a write, then checks the exact console text and exit status of the
// file error and that the files the player keeps are as they were.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/text.h"

namespace io_faults {
namespace {

namespace fs = std::filesystem;

using support::printable;
using support::read_file;
using support::write_file;

const std::string kSectorCaption(support::kSectorCaption);
const std::string kOneWayCaption(support::kOneWayCaption);
const std::string kPortCaption(support::kPortCaption);
const std::string kBinaryReadCaption(support::kBinaryReadCaption);
const std::string kBinaryWriteCaption(support::kBinaryWriteCaption);
const std::string kSearchCaption(support::kSearchCaption);

// Progress updates, one per number.
std::string shown(std::initializer_list<unsigned> numbers) {
  std::string out;
  for (unsigned n : numbers) out += support::progress(n);
  return out;
}

// Every phase but the first opens with a blank line before its caption.
std::string phase(const std::string& caption, const std::string& updates = "") {
  return "\n\n" + caption + updates;
}

std::string count_line(unsigned pairs) {
  return "\n\nNumber of pairs found: " + std::to_string(pairs) + "\n";
}

// Sectors 2k-1 and 2k warp to each other. With `trading`, odd sectors get BBS
// ports and even ones SSB, so each couple is one pair of the default type;
// without it every port is BBS and nothing pairs. Every quantity is 1000 at
// 100%, so capacities are 1000.
struct Universe {
  std::string sectors;
  std::string ports;
};

Universe couples(unsigned count, bool trading = true) {
  Universe universe;
  char line[80];
  for (unsigned s = 1; s <= 2 * count; ++s) {
    const unsigned other = s % 2 == 1 ? s + 1 : s - 1;
    std::snprintf(line, sizeof line, "%u %u\n", s, other);
    universe.sectors += line;
    const bool bbs = !trading || s % 2 == 1;
    std::snprintf(line, sizeof line, "%5u", s);
    universe.ports += line;
    universe.ports +=
        bbs ? " - 1000 100% - 1000 100%  1000 100%\n" : "  1000 100%  1000 100% - 1000 100%\n";
  }
  return universe;
}

std::string record(unsigned char port_class, unsigned fuel_ore, unsigned organics,
                   unsigned equipment) {
  std::string bytes(1, static_cast<char>(port_class));
  for (unsigned value : {fuel_ore, organics, equipment}) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8);
  }
  return bytes;
}

// Every file and directory under a directory, with the bytes of each file.
using Snapshot = std::map<std::string, std::string>;

class IoFault : public ::testing::Test {
 protected:
  support::ProcessResult run(const std::vector<std::string>& args,
                             std::optional<unsigned long> file_size_limit = std::nullopt) {
    std::vector<std::string> argv = {KESTRINE_IO_FAULTS_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    support::ProcessResult result = support::run_process(dir_, argv, {file_size_limit});
    EXPECT_EQ(result.failure, "");
    EXPECT_EQ(result.signal, 0) << result.err;
    return result;
  }

  void put(const std::string& name, const std::string& bytes) { write_file(dir_ / name, bytes); }
  std::string get(const std::string& name) { return read_file(dir_ / name); }

  void put_universe(const Universe& universe) {
    put("sectors.txt", universe.sectors);
    put("ports.txt", universe.ports);
  }

  Snapshot snapshot() const {
    Snapshot files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_)) {
      const std::string name = fs::relative(entry.path(), dir_).string();
      if (name == "debug.log") continue;  // the reduced build's, empty
      files[name] = entry.is_directory() ? "<directory>" : read_file(entry.path());
    }
    return files;
  }

  // Nothing but the named files changed, appeared or went away.
  void expect_unchanged_but(Snapshot before, const std::set<std::string>& changed) {
    Snapshot after = snapshot();
    for (const std::string& name : changed) {
      before.erase(name);
      after.erase(name);
    }
    EXPECT_EQ(after, before);
  }

  support::ScratchDirectory scratch_{"kestrine-io"};
  const fs::path dir_ = scratch_.path();
};

void expect_console(const support::ProcessResult& result, const std::string& out, int status) {
  EXPECT_EQ(result.out, out) << "got:\n"
                             << printable(result.out) << "\nwanted:\n"
                             << printable(out);
  EXPECT_EQ(result.status, status) << result.err;
}

// The updates 50, 100, ... up to n.
std::string every_fifty(unsigned n) {
  std::string out;
  for (unsigned s = 50; s <= n; s += 50) out += shown({s});
  return out;
}

// How a run over couples(count) shows itself up to the pair count, for a count
// that makes the number of sectors a multiple of 50.
std::string console_of_couples(unsigned count) {
  const unsigned n = 2 * count;
  return "\n" + kSectorCaption + every_fifty(n) + shown({n}) +
         phase(kOneWayCaption, every_fifty(n)) + phase(kPortCaption, every_fifty(n) + shown({n})) +
         phase(kSearchCaption, every_fifty(n)) + count_line(count);
}

TEST_F(IoFault, ReportCutShortByFileSizeLimitIs303) {
  // About 22 KB of report, so the limit is met while pairs are still written.
  put_universe(couples(300));
  const std::vector<std::string> args = {"/n600", "/ssectors.txt", "/rports.txt"};
  constexpr unsigned long kLimit = 4096;

  expect_console(run(args), console_of_couples(300), 0);
  const std::string whole = get("pairs.lst");
  ASSERT_GT(whole.size(), 4 * kLimit);

  const Snapshot before = snapshot();
  expect_console(run(args, kLimit), console_of_couples(300) + "\n\nError writing to report file.\n",
                 4);
  // Never a report cut short that looks finished, and no temporary file left.
  EXPECT_EQ(get("pairs.lst"), "");
  expect_unchanged_but(before, {"pairs.lst"});
}

// The files a run replaces keep their permission bits, owner and group (the
// owner only where the run may give it: as root); a new report gets what a
// plain create gives.
TEST_F(IoFault, ReplacedFilesKeepModeOwnerAndGroup) {
  put_universe(couples(1));
  put("pairs.lst", "an old report\n");
  put("saved.bin", std::string(14, '\0'));
  ::chmod((dir_ / "pairs.lst").c_str(), 0640);
  ::chmod((dir_ / "saved.bin").c_str(), 0604);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((dir_ / "pairs.lst").c_str(), 4321, 4322), 0);
    ASSERT_EQ(::chown((dir_ / "saved.bin").c_str(), 4323, 4324), 0);
  }
  const std::vector<std::string> args = {"/n2", "/ssectors.txt", "/rports.txt", "/bsaved.bin"};
  EXPECT_EQ(run(args).status, 0);
  for (const auto& [name, mode, owner, group] : {std::tuple{"pairs.lst", 0640u, 4321u, 4322u},
                                                 std::tuple{"saved.bin", 0604u, 4323u, 4324u}}) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    if (root) {
      EXPECT_EQ(st.st_uid, owner);
      EXPECT_EQ(st.st_gid, group);
    }
  }
  EXPECT_NE(get("pairs.lst"), "an old report\n");

  fs::remove(dir_ / "pairs.lst");
  const mode_t umask_before = ::umask(027);
  const support::ProcessResult created = run(args);
  ::umask(umask_before);
  EXPECT_EQ(created.status, 0);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "pairs.lst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// "/o/dev/stdout" with the console appended to a log: the report goes through
// standard output after the console text, and the log keeps what it held.
TEST_F(IoFault, ReportOnStandardOutputAppendedToALog) {
  // On Linux it is a link into /proc.
  if (!fs::exists("/dev/stdout")) GTEST_SKIP() << "no /dev/stdout on this system";
  put_universe(couples(300));
  const std::vector<std::string> args = {"/n600", "/ssectors.txt", "/rports.txt"};
  expect_console(run(args), console_of_couples(300), 0);
  const std::string report = get("pairs.lst");
  fs::remove(dir_ / "pairs.lst");
  put("run.log", "an earlier run\n");

  std::string command = "exec '" KESTRINE_IO_FAULTS_PROGRAM "'";
  for (const std::string& arg : args) command += " " + arg;
  command += " /o/dev/stdout >>run.log";
  const support::ProcessResult result = support::run_process(dir_, {"/bin/sh", "-c", command});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(get("run.log"), "an earlier run\n" + console_of_couples(300) + report);
  EXPECT_FALSE(fs::exists(dir_ / "pairs.lst"));
}

TEST_F(IoFault, ReportOnFullDevice) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  // Nothing reaches the device until the report is flushed at its end.
  const std::string two_sectors =
      "\n" + kSectorCaption + shown({2}) + phase(kOneWayCaption, shown({2})) +
      phase(kPortCaption, shown({2})) + phase(kSearchCaption, shown({2}));
  struct Case {
    bool trading;
    std::string out;
    int status;
  };
  const Case cases[] = {
      {true, two_sectors + count_line(1) + "\n\nError writing to report file.\n", 4},
      {false, two_sectors + count_line(0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trading ? "one pair" : "no pair");
    put_universe(couples(1, c.trading));
    const Snapshot before = snapshot();
    expect_console(run({"/n2", "/ssectors.txt", "/rports.txt", "/o/dev/full"}), c.out, c.status);
    expect_unchanged_but(before, {});
  }
}

TEST_F(IoFault, BinaryFileWriteFailureIs305AndKeepsTheOldFile) {
  put_universe(couples(50));
  std::string old_binary;
  for (unsigned s = 1; s <= 100; ++s) old_binary += record(s % 9, s, 2 * s, 65535 - s);
  put("saved.bin", old_binary);
  const Snapshot before = snapshot();

  // 700 bytes to write against a limit of 512. The file stream buffers more
  // than that, so the write fails as the records are flushed, after the last.
  const support::ProcessResult result =
      run({"/n100", "/ssectors.txt", "/rports.txt", "/bsaved.bin"}, 512);
  expect_console(
      result,
      "\n" + kSectorCaption + shown({50, 100, 100}) + phase(kOneWayCaption, shown({50, 100})) +
          phase(kPortCaption, shown({50, 100, 100})) + phase(kBinaryReadCaption, shown({50, 100})) +
          phase(kBinaryWriteCaption, shown({50, 100})) + "\n\nError writing binary port file.\n",
      4);
  EXPECT_EQ(get("saved.bin"), old_binary);
  EXPECT_EQ(get("pairs.lst"), "");
  // No temporary file is left beside the binary file either.
  expect_unchanged_but(before, {"pairs.lst"});
}

TEST_F(IoFault, InputThatIsADirectoryFailsAtItsFirstRead) {
  const std::string sectors_read =
      "\n" + kSectorCaption + shown({2}) + phase(kOneWayCaption, shown({2}));
  struct Case {
    std::string directory;  // made in place of this input
    std::string out;
  };
  const Case cases[] = {
      {"sectors.txt", "\n" + kSectorCaption + "\n\nError reading sector file.\n"},
      {"ports.txt", sectors_read + phase(kPortCaption) + "\n\nError reading port file.\n"},
      {"saved.bin", sectors_read + phase(kPortCaption, shown({2})) + phase(kBinaryReadCaption) +
                        "\n\nError reading binary port file.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    put_universe(couples(1));
    fs::remove(dir_ / c.directory);
    fs::create_directory(dir_ / c.directory);
    const Snapshot before = snapshot();

    expect_console(run({"/n2", "/ssectors.txt", "/rports.txt", "/bsaved.bin"}), c.out, 4);
    EXPECT_EQ(get("pairs.lst"), "");
    expect_unchanged_but(before, {"pairs.lst"});
  }
}

TEST_F(IoFault, BinaryFileTruncatedAtEveryLength) {
  // Three sectors, 1 and 2 warping to each other; their ports come from the
  // binary file only. Record 3 has class 0, so it is written back as zeros.
  const std::string records =
      record(1, 100, 200, 300) + record(4, 400, 500, 600) + record(0, 7, 8, 9);
  const std::string written_back = records.substr(0, 14) + std::string(7, '\0');
  const std::string stray = "\x01\x02\x03\x04\x05\x06\x07";
  const std::string file = records + stray;
  const std::string until_read = "\n" + kSectorCaption + shown({3}) +
                                 phase(kOneWayCaption, shown({3})) +
                                 phase(kPortCaption, shown({0})) + phase(kBinaryReadCaption);
  const std::string read_fine =
      until_read + phase(kBinaryWriteCaption) + phase(kSearchCaption, shown({3})) + count_line(1);
  const std::string bad_data = until_read + "\n\nBad port data on line 0: N/A\n\n";

  for (std::size_t length = 0; length <= file.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    put("sectors.txt", "1 2\n2 1\n3\n");
    put("ports.txt", "");
    put("saved.bin", file.substr(0, length));
    fs::remove(dir_ / "pairs.lst");
    const Snapshot before = snapshot();

    const support::ProcessResult result =
        run({"/n3", "/ssectors.txt", "/rports.txt", "/bsaved.bin"});
    if (length < records.size()) {
      expect_console(result, bad_data + "Not enough sectors in binary file.\n", 2);
    } else if (length < file.size()) {
      // Up to six bytes after the last record make no record and are dropped.
      expect_console(result, read_fine, 0);
      EXPECT_EQ(get("saved.bin"), written_back);
      EXPECT_EQ(get("pairs.lst"),
                "*    1 - BBS -   100   200   300\n"
                "*    2 - SSB -   400   500   600\n"
                "\n");
      expect_unchanged_but(before, {"saved.bin", "pairs.lst"});
      continue;
    } else {
      expect_console(result, bad_data + "Too many sectors in binary file.\n", 2);
    }
    EXPECT_EQ(get("pairs.lst"), "");
    expect_unchanged_but(before, {"pairs.lst"});
  }
}

}  // namespace
}  // namespace io_faults
