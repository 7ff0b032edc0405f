// Real I/O faults, end to end: each case makes the operating system refuse a
// read or a write, then checks the exact console text and exit status of the
// file error and that the files the player keeps are as they were.
#include <fcntl.h>
#include <grp.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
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

// An old report large enough to be emptied by an empty file put in its place,
// where one can be.
const std::string kLargeOldReport(std::size_t{4} << 20, 'o');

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

  // Two couples, their sectors in sectors.txt and the ports of each couple in
  // a port file of its own, first.txt and second.txt, for two runs that each
  // add theirs to one binary file.
  void put_couples_split_in_two() {
    const Universe universe = couples(2);
    put("sectors.txt", universe.sectors);
    const std::size_t half = universe.ports.find("    3");
    put("first.txt", universe.ports.substr(0, half));
    put("second.txt", universe.ports.substr(half));
  }

  // What a whole run with `args` writes: the binary file (when it names one)
  // and the report. Both are removed again.
  struct Written {
    std::string binary;
    std::string report;
  };
  Written written_by(const std::vector<std::string>& args) {
    EXPECT_EQ(run(args).status, 0);
    Written written{fs::exists(dir_ / "saved.bin") ? get("saved.bin") : "", get("pairs.lst")};
    fs::remove(dir_ / "saved.bin");
    fs::remove(dir_ / "pairs.lst");
    return written;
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
  put("pairs.lst", kLargeOldReport);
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
  EXPECT_FALSE(get("pairs.lst") == kLargeOldReport);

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
  put_universe(couples(1000));
  const std::vector<std::string> args = {"/n2000", "/ssectors.txt", "/rports.txt"};
  expect_console(run(args), console_of_couples(1000), 0);
  const std::string report = get("pairs.lst");
  ASSERT_GT(report.size(), std::size_t{64} << 10);  // more than a pipe or a buffer holds
  fs::remove(dir_ / "pairs.lst");
  put("run.log", "an earlier run\n");

  std::string command = "exec '" KESTRINE_IO_FAULTS_PROGRAM "'";
  for (const std::string& arg : args) command += " " + arg;
  command += " /o/dev/stdout >>run.log";
  const support::ProcessResult result = support::run_process(dir_, {"/bin/sh", "-c", command});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(get("run.log"), "an earlier run\n" + console_of_couples(1000) + report);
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

// --- Commits caught half-way, other users, other names ------------------------

// The last few hundred bytes of a run's output, whose progress is long.
std::string tail(const std::string& out) {
  constexpr std::size_t kShown = 400;
  return out.size() > kShown ? out.substr(out.size() - kShown) : out;
}

// What each thread of process `pid` waits in, for a run that hangs: a
// debugger's backtraces where one can attach, and what /proc tells.
std::string threads_of(pid_t pid) {
  std::string told;
  const std::string command =
      "gdb -nx -batch -p " + std::to_string(pid) + " -ex 'thread apply all bt' 2>&1 </dev/null";
  if (FILE* const gdb = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, gdb)) > 0;)
      told.append(buffer, n);
    ::pclose(gdb);
  }
  std::error_code error;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
    told += task.path().filename().string() + ": ";
    for (const char* shown : {"comm", "wchan", "syscall", "stack"}) {
      told += printable(read_file(task.path() / shown)) + " ";
    }
    told += "\n";
  }
  return told;
}

// The program started on its own, to be caught in the middle of a run: with
// `stop_at_sync`, the library stop_at_sync.cc makes it stop itself (SIGSTOP)
// at that call of fsync; `settings` are that library's others (NAME=value).
// With `user`, it runs as that user and group.
struct Start {
  int stop_at_sync = 0;
  std::optional<uid_t> user;
  bool output_closed = false;  // standard output and standard error
  std::vector<std::string> settings = {};
};

class Started {
 public:
  Started(const fs::path& dir, const fs::path& out, const std::vector<std::string>& args,
          const Start& start = {})
      : out_(out) {
    std::vector<std::string> strings = {KESTRINE_IO_FAULTS_PROGRAM};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<std::string> environment;
    std::string asan_options = "ASAN_OPTIONS=";
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view variable = *entry;
      if (variable.starts_with(asan_options)) {
        asan_options = std::string(variable) + ":";
      } else {
        environment.emplace_back(variable);
      }
    }
    if (start.stop_at_sync > 0 || !start.settings.empty()) {
      environment.push_back("LD_PRELOAD=" KESTRINE_STOP_AT_SYNC);
      environment.push_back("STOP_AT_SYNC=" + std::to_string(start.stop_at_sync));
      environment.insert(environment.end(), start.settings.begin(), start.settings.end());
      // A sanitizer's runtime would want to be first among the preloaded.
      asan_options += "verify_asan_link_order=0";
    }
    environment.push_back(asan_options);
    std::vector<char*> argv, envp;
    for (std::string& arg : strings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls from here to exec.
      const int in = ::open("/dev/null", O_RDONLY);
      const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || to < 0 || ::dup2(in, 0) < 0 || ::dup2(to, 1) < 0 || ::dup2(to, 2) < 0 ||
          ::chdir(dir.c_str()) != 0) {
        ::_exit(126);
      }
      if (start.output_closed) {
        ::close(1);
        ::close(2);
      }
      if (start.user && (::setgroups(0, nullptr) != 0 || ::setgid(*start.user) != 0 ||
                         ::setuid(*start.user) != 0)) {
        ::_exit(125);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Started() {
    if (!ended_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  pid_t pid() const { return pid_; }

  // Waits until the program has stopped itself; false when it ended first.
  bool wait_until_stopped() {
    int status = 0;
    if (::waitpid(pid_, &status, WUNTRACED) != pid_) return false;
    if (WIFSTOPPED(status)) return true;
    ended(status);
    return false;
  }

  void send(int signal_number) { ::kill(pid_, signal_number); }

  bool running() {
    int status = 0;
    if (ended_ || ::waitpid(pid_, &status, WNOHANG) != pid_) return !ended_;
    ended(status);
    return false;
  }

  // Continues the program and waits for its end. A run that has not ended
  // after a long while fails the test with what each of its threads waits in,
  // and is killed, so that the test ends with it.
  support::ProcessResult finish() {
    constexpr auto kLongWhile = std::chrono::seconds(100);
    if (!ended_) {
      ::kill(pid_, SIGCONT);
      const auto give_up = std::chrono::steady_clock::now() + kLongWhile;
      int status = 0;
      for (;;) {
        const pid_t ended_pid = ::waitpid(pid_, &status, WNOHANG);
        if (ended_pid == pid_ && !WIFSTOPPED(status)) break;
        if (ended_pid < 0) return result_;
        if (std::chrono::steady_clock::now() > give_up) {
          ADD_FAILURE() << "the run has not ended after " << kLongWhile.count() << " s:\n"
                        << threads_of(pid_) << "the end of its output:\n"
                        << printable(tail(read_file(out_)));
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          result_.timed_out = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ended(status);
    }
    result_.out = read_file(out_);
    return result_;
  }

 private:
  void ended(int status) {
    ended_ = true;
    if (WIFEXITED(status)) result_.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  }

  fs::path out_;
  pid_t pid_ = -1;
  bool ended_ = false;
  support::ProcessResult result_;
};

// What `run` writes to the FIFO `fifo`, read while it goes on and until it
// ends: a run that ends without opening it fails the test, not hang it.
std::string read_fifo(const fs::path& fifo, Started& run, support::ProcessResult& result) {
  std::string read;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    read = read_file(fifo);
    done = true;
  });
  result = run.finish();
  // A reader still waiting for a writer is let go by one that writes nothing.
  while (!done) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reader.join();
  return read;
}

// The files that the run named `pid` has open in `dir`, by what /proc shows of
// each: the file's path, or "<path> (deleted)" for one without a name.
std::vector<std::pair<std::string, fs::path>> open_files_in(pid_t pid, const fs::path& dir) {
  std::vector<std::pair<std::string, fs::path>> files;
  std::error_code error;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const fs::directory_entry& entry : fs::directory_iterator(fds, error)) {
    const fs::path shown = fs::read_symlink(entry.path(), error);
    if (!error && shown.parent_path() == dir) files.emplace_back(shown.filename(), entry.path());
  }
  return files;
}

class CaughtRun : public IoFault {
 protected:
  void SetUp() override {
#if !defined(__linux__)
    GTEST_SKIP() << "needs LD_PRELOAD and /proc";
#endif
  }

  Started start(const std::vector<std::string>& args, const Start& how = {}) {
    return Started(dir_, out_dir_ / ("out" + std::to_string(++runs_)), args, how);
  }

  // Whether `run` has saved.bin open, as a run waiting for its lock has;
  // false once it has ended.
  bool wait_until_waiting(Started& run) {
    bool waiting = false;
    for (int look = 0; look < 6000 && !waiting && run.running(); ++look) {
      for (const auto& [shown, fd] : open_files_in(run.pid(), dir_))
        waiting |= shown == "saved.bin";
      if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return waiting;
  }

  support::ScratchDirectory out_scratch_{"kestrine-io-out"};
  const fs::path out_dir_ = out_scratch_.path();
  int runs_ = 0;
};

// Each commit syncs its new file, renames it over the old one and syncs the
// folder: the binary file's are syncs 1 and 2, the report's 3 and 4. A signal
// before a rename ends the run with that file as it was (the report empty);
// after the binary file's rename the run ends at its next look, the new file
// kept; after the report's it ends as a finished run. Nothing is left behind,
// not even by SIGKILL.
TEST_F(CaughtRun, SignalInTheMiddleOfACommit) {
  put_universe(couples(300));
  const std::string old_binary(600 * 7, '\0');
  const std::vector<std::string> args = {"/n600", "/ssectors.txt", "/rports.txt", "/bsaved.bin"};
  const auto [new_binary, new_report] = written_by(args);
  ASSERT_NE(new_binary, old_binary);

  struct Case {
    int stop_at_sync;
    int signal;
    bool binary_replaced;
    bool report_written;
  };
  const Case cases[] = {
      {1, SIGINT, false, false}, {1, SIGTERM, false, false}, {1, SIGKILL, false, false},
      {2, SIGINT, true, false},  {2, SIGTERM, true, false},  {3, SIGINT, true, false},
      {3, SIGTERM, true, false}, {3, SIGKILL, true, false},  {4, SIGINT, true, true},
      {4, SIGTERM, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("sync " + std::to_string(c.stop_at_sync) + ", signal " + std::to_string(c.signal));
    put("saved.bin", old_binary);
    put("pairs.lst", kLargeOldReport);
    const Snapshot before = snapshot();
    Started run = start(args, {c.stop_at_sync, std::nullopt});
    ASSERT_TRUE(run.wait_until_stopped());
    run.send(c.signal);
    const support::ProcessResult result = run.finish();
    if (c.report_written) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.signal, 0);
      EXPECT_TRUE(result.out.ends_with(count_line(300))) << printable(result.out);
    } else if (c.signal == SIGINT) {
      EXPECT_EQ(result.status, 1);
      EXPECT_TRUE(result.out.ends_with("\n\nAborting.\n")) << printable(result.out);
    } else {
      EXPECT_EQ(result.signal, c.signal);
      EXPECT_FALSE(result.out.ends_with("Aborting.\n"));
    }
    EXPECT_EQ(get("saved.bin") == new_binary, c.binary_replaced);
    EXPECT_EQ(get("saved.bin") == old_binary, !c.binary_replaced);
    EXPECT_EQ(get("pairs.lst"), c.report_written ? new_report : "");
    expect_unchanged_but(before, {"saved.bin", "pairs.lst"});
  }
}

// While a private report and binary file are written, their temporary files
// are private too, and the files keep their mode.
TEST_F(CaughtRun, TemporaryFilesOfPrivateFilesArePrivate) {
  put_universe(couples(1));
  put("saved.bin", std::string(14, '\0'));
  put("pairs.lst", kLargeOldReport);
  ::chmod((dir_ / "saved.bin").c_str(), 0600);
  ::chmod((dir_ / "pairs.lst").c_str(), 0600);
  const mode_t umask_before = ::umask(022);
  Started run = start({"/n2", "/ssectors.txt", "/rports.txt", "/bsaved.bin"}, {1, std::nullopt});
  ::umask(umask_before);
  ASSERT_TRUE(run.wait_until_stopped());
  std::size_t temporaries = 0;
  for (const auto& [shown, fd] : open_files_in(run.pid(), dir_)) {
    // The lock on the old file, and the reduced build's debug.log.
    if (shown == "saved.bin" || shown == "debug.log") continue;
    SCOPED_TRACE(shown);
    struct stat st {};
    ASSERT_EQ(::stat(fd.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ++temporaries;
  }
  EXPECT_GE(temporaries, 2u);  // the binary file's and the report's
  EXPECT_EQ(run.finish().status, 0);
  for (const char* name : {"saved.bin", "pairs.lst"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

// A second run on the binary file waits while the first one holds it, then
// reads what the first one wrote: the file ends holding the ports of both.
TEST_F(CaughtRun, TwoRunsOnOneBinaryFileTakeTurns) {
  put_couples_split_in_two();
  put("ports.txt", couples(2).ports);
  ASSERT_EQ(start({"/n4", "/ssectors.txt", "/rports.txt", "/bboth.bin"}).finish().status, 0);
  const std::string both = get("both.bin");
  put("saved.bin", std::string(28, '\0'));

  Started first =
      start({"/n4", "/ssectors.txt", "/rfirst.txt", "/bsaved.bin", "/ofirst.lst"}, {1, {}});
  ASSERT_TRUE(first.wait_until_stopped());
  Started second = start({"/n4", "/ssectors.txt", "/rsecond.txt", "/bsaved.bin", "/osecond.lst"});
  // A run that has the binary file open waits for its lock; Ctrl-C ends one.
  ASSERT_TRUE(wait_until_waiting(second));
  {
    Started third = start({"/n4", "/ssectors.txt", "/rsecond.txt", "/bsaved.bin", "/othird.lst"});
    ASSERT_TRUE(wait_until_waiting(third));
    third.send(SIGINT);
    const support::ProcessResult interrupted = third.finish();
    EXPECT_EQ(interrupted.status, 1);
    EXPECT_EQ(interrupted.out, "\n\nAborting.\n");
  }
  EXPECT_EQ(first.finish().status, 0);
  EXPECT_EQ(second.finish().status, 0);
  EXPECT_EQ(get("saved.bin"), both);
}

// Files large enough to be read in parts: sectors 2k-1 and 2k warp to each
// other four times over (`linked`), or each to the next sector of its own
// parity, which holds the same port (none pairs); ports of two kinds (`trading`),
// or all the same.
Universe large_couples(bool linked, bool trading) {
  constexpr unsigned kSectors = 65534;
  Universe universe = couples(kSectors / 2, trading);
  universe.sectors.clear();
  char line[80];
  for (unsigned s = 1; s <= kSectors; ++s) {
    unsigned other = s % 2 == 1 ? s + 1 : s - 1;
    if (!linked) other = s + 2 <= kSectors ? s + 2 : s - 2;
    std::snprintf(line, sizeof line, "%u %u %u %u %u\n", s, other, other, other, other);
    universe.sectors += line;
  }
  return universe;
}

// The sector file and the port file are read as they were when the run opened
// them, however large, whatever is renamed over their names before their
// phases: here while the run waits to open its report, a FIFO, for writing.
TEST_F(CaughtRun, InputFilesRenamedOverAreReadAsOpened) {
  const Universe opened = large_couples(true, true);
  const Universe renamed = large_couples(false, false);
  // Both files of a MiB or more: where the run may use several processors
  // each is read in parts at once.
  ASSERT_GE(opened.sectors.size(), std::size_t{1} << 20);
  ASSERT_GE(opened.ports.size(), std::size_t{1} << 20);
  put_universe(opened);
  const std::vector<std::string> args = {"/n65534", "/ssectors.txt", "/rports.txt", "/opairs.lst"};
  const support::ProcessResult expected = start(args).finish();
  ASSERT_EQ(expected.status, 0) << printable(expected.out);
  ASSERT_TRUE(expected.out.ends_with(count_line(65534 / 2))) << printable(expected.out);
  const std::string expected_report = get("pairs.lst");
  fs::remove(dir_ / "pairs.lst");
  ASSERT_EQ(::mkfifo((dir_ / "pairs.lst").c_str(), 0600), 0);

  Started run = start(args);
  bool both_open = false;
  for (int look = 0; look < 6000 && !both_open && run.running(); ++look) {
    std::set<std::string> open;
    for (const auto& [shown, fd] : open_files_in(run.pid(), dir_)) open.insert(shown);
    both_open = open.contains("sectors.txt") && open.contains("ports.txt");
    if (!both_open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(both_open);
  put("sectors.new", renamed.sectors);
  put("ports.new", renamed.ports);
  fs::rename(dir_ / "sectors.new", dir_ / "sectors.txt");
  fs::rename(dir_ / "ports.new", dir_ / "ports.txt");
  // The run goes on once the report has a reader.
  support::ProcessResult result;
  const std::string report = read_fifo(dir_ / "pairs.lst", run, result);
  EXPECT_EQ(result.status, 0);
  // The console shows every 50th sector: only its end is printed.
  EXPECT_TRUE(result.out == expected.out) << printable(tail(result.out));
  EXPECT_TRUE(report == expected_report)
      << report.size() << " bytes, not " << expected_report.size();
}

// A run that waited for the lock while the first replaced the file locks the
// new file before it reads it, so a third run that comes meanwhile waits for
// it in turn: the zap of the third is not lost to the second's write.
TEST_F(CaughtRun, ARunThatWaitedLocksTheNewFile) {
  put_couples_split_in_two();
  put("none.txt", "");
  const std::vector<std::string> first_args = {"/n4", "/ssectors.txt", "/rfirst.txt", "/bsaved.bin",
                                               "/ofirst.lst"};
  const std::vector<std::string> second_args = {"/n4", "/ssectors.txt", "/rsecond.txt",
                                                "/bsaved.bin", "/osecond.lst"};
  const std::vector<std::string> third_args = {"/n4",         "/ssectors.txt", "/rnone.txt",
                                               "/bsaved.bin", "/z1",           "/othird.lst"};
  put("saved.bin", std::string(28, '\0'));
  for (const auto* args : {&first_args, &second_args, &third_args}) {
    ASSERT_EQ(start(*args).finish().status, 0);
  }
  const std::string in_turn = get("saved.bin");
  put("saved.bin", std::string(28, '\0'));

  Started first = start(first_args, {1, {}});
  ASSERT_TRUE(first.wait_until_stopped());
  Started second = start(second_args, {1, {}});
  ASSERT_TRUE(wait_until_waiting(second));
  EXPECT_EQ(first.finish().status, 0);
  ASSERT_TRUE(second.wait_until_stopped());  // holding the lock, writing its file
  Started third = start(third_args);
  EXPECT_TRUE(wait_until_waiting(third));
  EXPECT_EQ(second.finish().status, 0);
  EXPECT_EQ(third.finish().status, 0);
  EXPECT_EQ(get("saved.bin"), in_turn);
}

// A folder that cannot be forced to disk after the rename may lose the new
// file at a power loss: the run ends with that file's write error, the new
// file in its place.
TEST_F(CaughtRun, FailedFolderSyncIsAWriteError) {
  put_universe(couples(300));
  const std::string old_binary(600 * 7, '\0');
  const std::vector<std::string> report_only = {"/n600", "/ssectors.txt", "/rports.txt"};
  std::vector<std::string> with_binary = report_only;
  with_binary.push_back("/bsaved.bin");
  const std::string new_report = written_by(report_only).report;
  put("saved.bin", old_binary);
  const std::string new_binary = written_by(with_binary).binary;

  const Start failing{0, std::nullopt, false, {"FAIL_FOLDER_SYNC=1"}};
  support::ProcessResult result = start(report_only, failing).finish();
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.out, console_of_couples(300) + "\n\nError writing to report file.\n");
  EXPECT_EQ(get("pairs.lst"), new_report);

  put("saved.bin", old_binary);
  result = start(with_binary, failing).finish();
  EXPECT_EQ(result.status, 4);
  EXPECT_TRUE(result.out.ends_with("\n\nError writing binary port file.\n"))
      << printable(result.out);
  EXPECT_EQ(get("saved.bin"), new_binary);
  EXPECT_EQ(get("pairs.lst"), "");
}

// A binary file with a second name is written in place. A signal that lands
// while it is written waits until the file is whole and on disk: both names
// then show the new file, and the next run reads it.
TEST_F(CaughtRun, SignalWhileABinaryFileIsWrittenInPlace) {
  put_universe(couples(5000));  // 70,000 bytes of records, written in more than one piece
  const std::string old_binary(10000 * 7, '\0');
  const std::vector<std::string> args = {"/n10000", "/ssectors.txt", "/rports.txt", "/bsaved.bin"};
  put("saved.bin", old_binary);
  const std::string new_binary = written_by(args).binary;
  ASSERT_NE(new_binary, old_binary);
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    put("saved.bin", old_binary);
    fs::remove(dir_ / "backup.bin");
    fs::create_hard_link(dir_ / "saved.bin", dir_ / "backup.bin");
    Started caught = start(args, {0, std::nullopt, false, {"STOP_AT_WRITE_TO=saved.bin"}});
    ASSERT_TRUE(caught.wait_until_stopped());  // at the first write of records
    caught.send(signal_number);
    const support::ProcessResult result = caught.finish();
    if (signal_number == SIGINT) {
      EXPECT_EQ(result.status, 1);
      EXPECT_TRUE(result.out.ends_with("\n\nAborting.\n")) << printable(result.out);
    } else {
      EXPECT_EQ(result.signal, SIGTERM);
    }
    EXPECT_EQ(get("saved.bin"), new_binary);
    EXPECT_EQ(get("backup.bin"), new_binary);
    EXPECT_EQ(run(args).status, 0);
    EXPECT_EQ(get("saved.bin"), new_binary);
  }
}

// A run killed once its new file has a name, before the rename, leaves the
// file under that name. The next run that writes in the folder removes it, and
// only such names: of the player's files, of runs that no longer run.
TEST_F(CaughtRun, NameLeftByAKilledRunGoesWithTheNextRun) {
  put_universe(couples(1));
  const std::vector<std::string> args = {"/n2", "/ssectors.txt", "/rports.txt", "/bsaved.bin"};
  put("saved.bin", std::string(14, '\0'));
  const std::string new_binary = written_by(args).binary;
  put("saved.bin", std::string(14, '\0'));
  Started killed = start(args, {0, std::nullopt, false, {"STOP_AFTER_LINK=1"}});
  ASSERT_TRUE(killed.wait_until_stopped());
  killed.send(SIGKILL);
  EXPECT_EQ(killed.finish().signal, SIGKILL);
  const std::string gone = std::to_string(killed.pid());
  const std::string left = ".kestrine" + gone + "-0";
  ASSERT_TRUE(fs::is_regular_file(dir_ / left));

  std::set<std::string> kept = {".kestrine" + std::to_string(::getpid()) + "-0",  // runs still
                                ".kestrine" + gone + "-0.txt", ".kestrine" + gone + "-01",
                                ".kestrine" + gone};
  for (const std::string& name : kept) put(name, "not a leftover\n");
  fs::create_directory(dir_ / (".kestrine" + gone + "-1"));
  kept.insert(".kestrine" + gone + "-1");
  if (::geteuid() == 0) {
    const std::string others = ".kestrine" + gone + "-2";
    put(others, "another user's\n");
    ASSERT_EQ(::chown((dir_ / others).c_str(), 4321, 4321), 0);
    kept.insert(others);
  }
  const Snapshot before = snapshot();
  EXPECT_EQ(run(args).status, 0);
  EXPECT_FALSE(fs::exists(dir_ / left));
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_EQ(get("saved.bin"), new_binary);
  expect_unchanged_but(before, {left, "saved.bin", "pairs.lst"});
}

// Where the system will not link a new file by its descriptor (an ordinary
// user before Linux 6.10), the link goes through /proc.
TEST_F(CaughtRun, NewFileLinkedThroughProcWhereItsDescriptorCannotBe) {
  put_universe(couples(300));
  const std::vector<std::string> args = {"/n600", "/ssectors.txt", "/rports.txt", "/bsaved.bin"};
  const std::string old_binary(600 * 7, '\0');
  put("saved.bin", old_binary);
  const auto [new_binary, new_report] = written_by(args);
  put("saved.bin", old_binary);
  put("pairs.lst", kLargeOldReport);
  const Snapshot before = snapshot();
  const support::ProcessResult result =
      start(args, {0, std::nullopt, false, {"FAIL_LINK_BY_DESCRIPTOR=1"}}).finish();
  EXPECT_EQ(result.status, 0) << printable(result.out);
  EXPECT_EQ(get("saved.bin"), new_binary);
  EXPECT_EQ(get("pairs.lst"), new_report);
  expect_unchanged_but(before, {"saved.bin", "pairs.lst"});
}

// A report the player may write but not read, with a second name, is written
// in place and forced to disk through the descriptor it was written by.
TEST_F(CaughtRun, WriteOnlyReportWithTwoNames) {
  constexpr uid_t kPlayer = 65534;  // nobody
  const bool root = ::geteuid() == 0;
  put_universe(couples(1));
  const std::vector<std::string> args = {"/n2", "/ssectors.txt", "/rports.txt"};
  const std::string new_report = written_by(args).report;
  put("pairs.lst", kLargeOldReport);
  fs::create_hard_link(dir_ / "pairs.lst", dir_ / "other.lst");
  ::chmod((dir_ / "pairs.lst").c_str(), 0200);
  if (root) {
    for (const fs::path& path : {dir_, dir_ / "pairs.lst"}) {
      ASSERT_EQ(::chown(path.c_str(), kPlayer, kPlayer), 0);
    }
  }
  const support::ProcessResult result =
      start(args, {0, root ? std::optional<uid_t>(kPlayer) : std::nullopt}).finish();
  EXPECT_EQ(result.status, 0) << printable(result.out);
  ::chmod((dir_ / "pairs.lst").c_str(), 0600);
  EXPECT_EQ(get("pairs.lst"), new_report);
  EXPECT_EQ(get("other.lst"), new_report);
}

// A report or binary file in a folder where the player may write the file but
// not create one is written in place: a folder of root's holding the player's
// files, and a shared folder (sticky, open to all) holding another user's.
TEST_F(CaughtRun, WrittenInPlaceWhereNoFileCanBeMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as another user";
  constexpr uid_t kPlayer = 65534;  // nobody
  constexpr uid_t kOther = 4321;
  put_universe(couples(1));
  const auto [new_binary, new_report] =
      written_by({"/n2", "/ssectors.txt", "/rports.txt", "/bsaved.bin"});
  struct Case {
    const char* name;
    mode_t folder_mode;
    uid_t owner;
    mode_t file_mode;
  };
  const Case cases[] = {{"root's folder", 0755, kPlayer, 0644},
                        {"shared folder", 01777, kOther, 0666}};
  ::chmod(dir_.c_str(), 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / "folder";
    fs::remove_all(folder);
    fs::create_directory(folder);
    for (const auto& [name, bytes] :
         {std::pair{"sectors.txt", get("sectors.txt")}, std::pair{"ports.txt", get("ports.txt")},
          std::pair{"saved.bin", std::string(14, '\0')}, std::pair{"pairs.lst", kLargeOldReport}}) {
      write_file(folder / name, bytes);
      ::chmod((folder / name).c_str(), 0644);
    }
    for (const char* name : {"saved.bin", "pairs.lst"}) {
      ASSERT_EQ(::chown((folder / name).c_str(), c.owner, c.owner), 0);
      ::chmod((folder / name).c_str(), c.file_mode);
    }
    ::chmod(folder.c_str(), c.folder_mode);
    Started run(folder, out_dir_ / "out", {"/n2", "/ssectors.txt", "/rports.txt", "/bsaved.bin"},
                {0, kPlayer});
    const support::ProcessResult result = run.finish();
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_file(folder / "saved.bin"), new_binary);
    EXPECT_EQ(read_file(folder / "pairs.lst"), new_report);
    for (const char* name : {"saved.bin", "pairs.lst"}) {
      struct stat st {};
      ASSERT_EQ(::stat((folder / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, c.owner) << name;
      EXPECT_EQ(st.st_mode & 0777, c.file_mode) << name;
    }
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename());
    }
    names.erase("debug.log");  // the reduced build's, where it may be made
    EXPECT_EQ(names, (std::set<std::string>{"pairs.lst", "ports.txt", "saved.bin", "sectors.txt"}));
  }
}

// A report that the player may not write is refused and keeps its contents,
// though the folder would let an empty file take its place.
TEST_F(CaughtRun, ReportThePlayerMayNotWriteIsKept) {
  constexpr uid_t kPlayer = 65534;  // nobody
  const bool root = ::geteuid() == 0;
  put_universe(couples(1));
  put("pairs.lst", kLargeOldReport);
  ::chmod((dir_ / "pairs.lst").c_str(), 0444);
  if (root) {
    for (const fs::path& path : {dir_, dir_ / "pairs.lst"}) {
      ASSERT_EQ(::chown(path.c_str(), kPlayer, kPlayer), 0);
    }
  }
  Started run = start({"/n2", "/ssectors.txt", "/rports.txt"},
                      {0, root ? std::optional<uid_t>(kPlayer) : std::nullopt});
  const support::ProcessResult result = run.finish();
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.out.ends_with("Bad report filename: pairs.lst\n\n")) << printable(result.out);
  EXPECT_TRUE(get("pairs.lst") == kLargeOldReport);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "pairs.lst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// Turns on the kernel's refusal to follow another user's link in a shared
// folder for the life of the object, and puts the setting back after.
class ProtectedLinks {
 public:
  static constexpr const char* kSetting = "/proc/sys/fs/protected_symlinks";
  ProtectedLinks() : before_(read_setting()) {
    if (before_ != "1") write_setting("1");
    on_ = read_setting() == "1";
  }
  ~ProtectedLinks() {
    if (!before_.empty() && before_ != "1") write_setting(before_);
  }
  bool on() const { return on_; }

 private:
  static std::string read_setting() {
    std::ifstream in(kSetting);
    std::string value;
    in >> value;
    return value;
  }
  static void write_setting(const std::string& value) { std::ofstream(kSetting) << value << "\n"; }
  std::string before_;
  bool on_ = false;
};

// A link in a shared folder (sticky, open to all) leads to a file of the
// player's elsewhere, or to none. Another user's link there is one the kernel
// will not follow for the player, so the run writes nothing through it, as a
// shell's `>` would not; the player's own link is followed.
TEST_F(CaughtRun, AnotherUsersLinkInASharedFolderRedirectsNoWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make links of other users";
  const ProtectedLinks protection;
  if (!protection.on()) GTEST_SKIP() << "fs.protected_symlinks cannot be set here";
  constexpr uid_t kPlayer = 65534;  // nobody
  constexpr uid_t kOther = 4321;
  put_universe(couples(1));
  const std::string old_binary(14, '\0');
  put("saved.bin", old_binary);
  const auto [new_binary, new_report] =
      written_by({"/n2", "/ssectors.txt", "/rports.txt", "/bsaved.bin"});
  const std::vector<std::string> to_missing = {"/n2", "/ssectors.txt", "/rports.txt",
                                               "/bmissing/saved.bin"};
  const std::string binary_refused = run(to_missing).out;
  ASSERT_EQ(run(to_missing).status, 1);

  struct Case {
    const char* name;
    bool binary;
    uid_t link_owner;
    bool dangling;
  };
  const Case cases[] = {
      {"another user's link to the player's report", false, kOther, false},
      {"another user's dangling link as the report", false, kOther, true},
      {"another user's link to the player's binary file", true, kOther, false},
      {"another user's dangling link as the binary file", true, kOther, true},
      {"the player's link to a report", false, kPlayer, false},
      {"the player's dangling link as the report", false, kPlayer, true},
      {"the player's link to a binary file", true, kPlayer, false},
      {"the player's dangling link as the binary file", true, kPlayer, true},
  };
  ::chmod(dir_.c_str(), 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = dir_ / "home";
    const fs::path shared = dir_ / "shared";
    for (const fs::path& folder : {home, shared}) {
      fs::remove_all(folder);
      fs::create_directory(folder);
    }
    const std::string old_bytes = c.binary ? old_binary : "the player's notes\n";
    const fs::path target = home / "kept";
    if (!c.dangling) {
      write_file(target, old_bytes);
      ASSERT_EQ(::chown(target.c_str(), kPlayer, kPlayer), 0);
    }
    ASSERT_EQ(::chown(home.c_str(), kPlayer, kPlayer), 0);
    ::chmod(shared.c_str(), 01777);
    const fs::path link = shared / "written";
    fs::create_symlink(target, link);
    ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);

    std::vector<std::string> args = {"/n2", "/ssectors.txt", "/rports.txt"};
    args.push_back((c.binary ? "/b" : "/o") + link.string());
    if (c.binary) args.push_back("/o" + (home / "pairs.lst").string());
    const support::ProcessResult result =
        Started(dir_, out_dir_ / "out", args, {0, kPlayer}).finish();

    EXPECT_TRUE(fs::is_symlink(link));
    if (c.link_owner == kOther) {
      EXPECT_EQ(result.status, 1);
      if (c.binary) {
        EXPECT_EQ(result.out, binary_refused);
      } else {
        EXPECT_TRUE(result.out.ends_with("Bad report filename: " + link.string() + "\n\n"))
            << printable(result.out);
      }
      EXPECT_EQ(fs::exists(target), !c.dangling);
      if (!c.dangling) {
        EXPECT_EQ(read_file(target), old_bytes);
      }
    } else {
      EXPECT_EQ(result.status, 0) << printable(result.out);
      EXPECT_EQ(read_file(target), c.binary ? new_binary : new_report);
    }
    // Nothing was made anywhere but through the followed link.
    std::set<std::string> names;
    for (const fs::path& folder : {home, shared}) {
      for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().lexically_relative(dir_));
      }
    }
    std::set<std::string> expected = {"shared/written"};
    if (!c.dangling || c.link_owner == kPlayer) expected.insert("home/kept");
    if (c.binary) expected.insert("home/pairs.lst");  // opened at the start, as ever
    EXPECT_EQ(names, expected);
  }
}

// A name that leads elsewhere by the time the run puts the new report in
// place, through its own link or a folder on the way, leaves the file it now
// leads to alone: the new report takes the place of the file the run opened.
TEST_F(CaughtRun, NameChangedDuringTheWriteLeavesItsNewTargetAlone) {
  put_universe(couples(1));
  const std::vector<std::string> args = {"/n2", "/ssectors.txt", "/rports.txt"};
  const std::string new_report = written_by(args).report;
  struct Case {
    const char* name;
    const char* report;
    const char* swapped;   // moved away once the run has opened the report
    const char* in_place;  // then a link there to the other folder
    const char* reached;   // where the new report must be
  };
  const Case cases[] = {
      {"the report's own link", "/oa/pairs.lst", "a/pairs.lst", "a/pairs.lst", "a/old.lst"},
      {"a folder on the way", "/oa/pairs.lst", "a", "a", "moved/pairs.lst"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* folder : {"a", "b", "moved"}) fs::remove_all(dir_ / folder);
    fs::create_directory(dir_ / "a");
    fs::create_directory(dir_ / "b");
    put("b/pairs.lst", "swapped in\n");
    if (std::string_view(c.swapped) == "a/pairs.lst") {
      put("a/old.lst", kLargeOldReport);
      fs::create_symlink("old.lst", dir_ / "a/pairs.lst");
    } else {
      put("a/pairs.lst", kLargeOldReport);
    }
    std::vector<std::string> with_report = args;
    with_report.push_back(c.report);
    Started run = start(with_report, {1, std::nullopt});
    ASSERT_TRUE(run.wait_until_stopped());
    if (std::string_view(c.swapped) == "a/pairs.lst") {
      fs::remove(dir_ / c.swapped);
      fs::create_symlink(fs::absolute(dir_ / "b/pairs.lst"), dir_ / c.in_place);
    } else {
      fs::rename(dir_ / c.swapped, dir_ / "moved");
      fs::create_symlink("b", dir_ / c.in_place);
    }
    EXPECT_EQ(run.finish().status, 0);
    EXPECT_EQ(get("b/pairs.lst"), "swapped in\n");
    EXPECT_EQ(get(c.reached), new_report);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "b"), {}), 1);
  }
}

// A folder whose path is about as long as the system takes: every file the
// run makes there is named through the folder, never by the whole path.
TEST_F(IoFault, FolderWithALongPath) {
  constexpr std::size_t kLength = 4080;
  fs::path folder = dir_;
  while (folder.native().size() + 1 < kLength) {
    folder /= std::string(std::min<std::size_t>(200, kLength - folder.native().size() - 1), 'f');
  }
  ASSERT_EQ(folder.native().size(), kLength);
  fs::create_directories(folder);
  put_universe(couples(1));
  const std::vector<std::string> here = {"/n2", "/ssectors.txt", "/rports.txt", "/bsaved.bin"};
  put("saved.bin", std::string(14, '\0'));
  const auto [new_binary, new_report] = written_by(here);
  for (const bool old_files : {false, true}) {
    SCOPED_TRACE(old_files ? "over old files" : "new files");
    if (old_files) write_file(folder / "pairs.lst", kLargeOldReport);
    write_file(folder / "saved.bin", std::string(14, '\0'));
    const support::ProcessResult result =
        run({"/n2", "/ssectors.txt", "/rports.txt", "/b" + (folder / "saved.bin").string(),
             "/o" + (folder / "pairs.lst").string()});
    EXPECT_EQ(result.status, 0) << printable(result.out);
    EXPECT_EQ(read_file(folder / "saved.bin"), new_binary);
    EXPECT_EQ(read_file(folder / "pairs.lst"), new_report);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2);
  }
}

#if defined(__linux__)
// A replaced file keeps what a plain write keeps: its ACL, its extended
// attributes and its file flags.
TEST_F(IoFault, ReplacedFilesKeepTheirAttributes) {
  put_universe(couples(1));
  const std::vector<std::string> args = {"/n2", "/ssectors.txt", "/rports.txt", "/bsaved.bin"};
  put("saved.bin", std::string(14, '\0'));
  const auto [new_binary, new_report] = written_by(args);
  // The owner reads and writes, user 4321 and the group read, others nothing.
  std::string acl;
  const auto add = [&acl](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  add(2, 4);  // the version
  for (const auto& [tag, permissions, id] :
       {std::tuple{0x01u, 6u, 0xFFFFFFFFu}, std::tuple{0x02u, 4u, 4321u},
        std::tuple{0x04u, 4u, 0xFFFFFFFFu}, std::tuple{0x10u, 4u, 0xFFFFFFFFu},
        std::tuple{0x20u, 0u, 0xFFFFFFFFu}}) {
    add(tag, 2);
    add(permissions, 2);
    add(id, 4);
  }
  std::map<std::string, ino_t> old_files;
  std::vector<int> held;
  bool flags = true;
  for (const char* name : {"saved.bin", "pairs.lst"}) {
    put(name, std::string(name) == "saved.bin" ? std::string(14, '\0') : kLargeOldReport);
    const std::string path = (dir_ / name).string();
    if (::setxattr(path.c_str(), "user.note", "kept", 4, 0) != 0 ||
        ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
      GTEST_SKIP() << "no extended attributes or ACLs here";
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    int flag_bits = 0;
    flags = flags && ::ioctl(fd, FS_IOC_GETFLAGS, &flag_bits) == 0 &&
            (flag_bits |= FS_NODUMP_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flag_bits) == 0);
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    old_files[name] = st.st_ino;
    // Held open, so that no new file can get the old one's number once freed.
    held.push_back(::open(path.c_str(), O_RDONLY));
  }
  ASSERT_EQ(run(args).status, 0);
  for (const int fd : held) ::close(fd);
  EXPECT_EQ(get("saved.bin"), new_binary);
  EXPECT_EQ(get("pairs.lst"), new_report);
  for (const char* name : {"saved.bin", "pairs.lst"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir_ / name).string();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, old_files[name]) << "written in place, not replaced";
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    char value[256];
    const ssize_t note = ::getxattr(path.c_str(), "user.note", value, sizeof value);
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(note, 0))), "kept");
    const ssize_t got = ::getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), acl);
    if (flags) {
      const int fd = ::open(path.c_str(), O_RDONLY);
      int flag_bits = 0;
      EXPECT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flag_bits), 0);
      EXPECT_NE(flag_bits & FS_NODUMP_FL, 0);
      ::close(fd);
    }
  }
}
#endif  // __linux__

// A report or binary file with a second hard link is written in place, so
// that both names show the new file.
TEST_F(IoFault, FileWithTwoNamesShowsTheNewFileUnderBoth) {
  put_universe(couples(1));
  const std::vector<std::string> args = {"/n2", "/ssectors.txt", "/rports.txt", "/bsaved.bin"};
  const auto [new_binary, new_report] = written_by(args);
  put("saved.bin", std::string(14, '\0'));
  put("pairs.lst", kLargeOldReport);
  fs::create_hard_link(dir_ / "saved.bin", dir_ / "other.bin");
  fs::create_hard_link(dir_ / "pairs.lst", dir_ / "other.lst");
  EXPECT_EQ(run(args).status, 0);
  EXPECT_EQ(get("saved.bin"), new_binary);
  EXPECT_EQ(get("other.bin"), new_binary);
  EXPECT_EQ(get("pairs.lst"), new_report);
  EXPECT_EQ(get("other.lst"), new_report);
  EXPECT_EQ(fs::hard_link_count(dir_ / "pairs.lst"), 2u);
}

// A report named by a pipe's /dev/fd/N, or /dev/stderr on a pipe, goes down
// the pipe.
TEST_F(IoFault, ReportThroughAPipe) {
  // On Linux /dev/fd and /dev/stderr are links into /proc.
  if (!fs::is_directory("/dev/fd")) GTEST_SKIP() << "no /dev/fd on this system";
  put_universe(couples(1000));
  const std::string args = " /n2000 /ssectors.txt /rports.txt";
  ASSERT_EQ(run({"/n2000", "/ssectors.txt", "/rports.txt"}).status, 0);
  const std::string report = get("pairs.lst");
  ASSERT_GT(report.size(), std::size_t{64} << 10);  // more than a pipe holds
  fs::remove(dir_ / "pairs.lst");
  for (const char* redirected :
       {" /o/dev/fd/3 3>&1 >/dev/null", " /o/dev/stderr 2>&1 >/dev/null"}) {
    SCOPED_TRACE(redirected);
    const support::ProcessResult result = support::run_process(
        dir_, {"/bin/sh", "-c", "exec '" KESTRINE_IO_FAULTS_PROGRAM "'" + args + redirected});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, report);
    EXPECT_FALSE(fs::exists(dir_ / "pairs.lst"));
  }
  // Standard output a pipe: the report follows the console text.
  const support::ProcessResult result =
      run({"/n2000", "/ssectors.txt", "/rports.txt", "/o/dev/stdout"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, console_of_couples(1000) + report);
}

// With standard output closed, the console text goes nowhere, and no file
// that the run opens takes its place: caught as it syncs the new binary file,
// the run's standard output is still the null device, and the binary file and
// the report come whole.
TEST_F(CaughtRun, StandardOutputClosedWithABinaryFile) {
  put_universe(couples(300));
  const std::vector<std::string> args = {"/n600", "/ssectors.txt", "/rports.txt", "/bsaved.bin"};
  const auto [new_binary, new_report] = written_by(args);
  Started caught = start(args, {1, std::nullopt, true});
  ASSERT_TRUE(caught.wait_until_stopped());
  std::error_code error;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(caught.pid()) + "/fd/1", error),
            "/dev/null");
  const support::ProcessResult result = caught.finish();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(get("saved.bin"), new_binary);
  EXPECT_EQ(get("pairs.lst"), new_report);
}

}  // namespace
}  // namespace io_faults
