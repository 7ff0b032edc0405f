#include "app/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "app/build.h"

namespace kestrine {
namespace {

namespace fs = std::filesystem;

// A keyboard on which the space bar was pressed before the search began.
class SpaceTyped final : public platform::Keyboard {
 public:
  bool key_waiting() override { return waiting_; }
  int read_key() override {
    waiting_ = false;
    return ' ';
  }
  void discard_input() override {}

 private:
  bool waiting_ = true;
};

// Runs of the real sequence in one folder, as a player's runs from day to day.
class Runs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A name of its own, so test runs side by side do not share the folder.
    dir_ = fs::temp_directory_path() / ("kestrine-runs-" + std::to_string(std::random_device{}()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write("sectors.txt", "1 2\n2 1 3\n3 2\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string contents(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // The report as text, whatever the platform's line ends.
  std::string report() const {
    std::ifstream in(dir_ / "pairs.lst");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  int run(std::vector<std::string> extra) {
    std::vector<std::string> arguments = {"/n3", "/s" + path("sectors.txt"),
                                          "/r" + path("ports.txt"), "/o" + path("pairs.lst"),
                                          "/txxB_xxB"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::ostringstream out;
    RunServices services;
    services.open_keyboard = [this]() -> std::unique_ptr<platform::Keyboard> {
      if (space_typed_) return std::make_unique<SpaceTyped>();
      return platform::no_keyboard();
    };
    const int status = run_program(arguments, out, services);
    console_ = out.str();
    return status;
  }

  fs::path dir_;
  std::string console_;
  bool space_typed_ = false;
};

const std::string kAllPorts =
    "1 - 100 100% - 200 100% - 300 100%\n"
    "2   400 100%   500 100% - 600 100%\n"
    "3 - 700 100%   800 100% - 900 100%\n";

TEST_F(Runs, BinaryFileKeepsPortsAcrossRuns) {
  write("ports.txt", kAllPorts);
  ASSERT_EQ(run({"/b" + path("ports.bin")}), 0);
  EXPECT_EQ(contents("ports.bin"), std::string("\x08\x64\x00\xc8\x00\x2c\x01"
                                               "\x04\x90\x01\xf4\x01\x58\x02"
                                               "\x02\xbc\x02\x20\x03\x84\x03",
                                               21));
  EXPECT_EQ(report(),
            "     1 - BBB -   100   200   300              2 - SSB -   400   500   600\n"
            "     2 - SSB -   400   500   600              3 - BSB -   700   800   900\n\n");

  // The port data file now charts sector 2 only: 1 and 3 come from the binary file.
  write("ports.txt", "2   401 100%   501 100% - 601 100%\n");
  ASSERT_EQ(run({"/b" + path("ports.bin")}), 0);
  EXPECT_NE(console_.find("Reading binary port data for sector:      "), std::string::npos);
  EXPECT_EQ(report(),
            "*    1 - BBB -   100   200   300              2 - SSB -   401   501   601\n"
            "     2 - SSB -   401   501   601         *    3 - BSB -   700   800   900\n\n");

  // Zapping 3 removes it from this run and from the file; 1 stays.
  ASSERT_EQ(run({"/b" + path("ports.bin"), "/z3"}), 0);
  EXPECT_NE(console_.find("Zapping port in sector:      \b\b\b\b\b    3"), std::string::npos);
  EXPECT_EQ(contents("ports.bin").substr(14), std::string(7, '\0'));
  ASSERT_EQ(run({"/b" + path("ports.bin")}), 0);
  EXPECT_EQ(report(),
            "*    1 - BBB -   100   200   300\n"
            "     2 - SSB -   401   501   601\n\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 4);  // no temporary file left
}

// A port file large enough to be read in parts, each from a stream of its own,
// is read as one: its ports, and a fault's line number in the whole file.
TEST_F(Runs, LargePortFileReadInParts) {
  const std::string rule = std::string(40, '-') + "\n";  // reads as 0: no port
  std::string ports;
  std::size_t lines = 0;
  const auto add = [&](const std::string& line, std::size_t copies = 1) {
    for (std::size_t i = 0; i < copies; ++i) ports += line;
    lines += copies;
  };
  std::istringstream port_lines(kAllPorts);
  for (std::string line; std::getline(port_lines, line);) {
    add(line + "\n");
    add(rule, 20000);  // about 800 KB between ports
  }
  write("ports.txt", ports);
  ASSERT_EQ(run({}), 0) << console_;
  EXPECT_EQ(report(),
            "     1 - BBB -   100   200   300              2 - SSB -   400   500   600\n"
            "     2 - SSB -   400   500   600              3 - BSB -   700   800   900\n\n");

  add("2   400 100%   500 100% - 600 100%\n");
  write("ports.txt", ports);
  EXPECT_EQ(run({}), 2);
  EXPECT_TRUE(console_.ends_with("\n\nBad sector data on line " + std::to_string(lines) +
                                 ": 2\n\nDuplicate sector data.\n"))
      << console_.substr(console_.size() - 80);
}

TEST_F(Runs, FilesThatMustNotBeOverwritten) {
  write("ports.txt", kAllPorts);
  // The report must not be an input or the binary file; the binary file not an input.
  EXPECT_EQ(run({"/o" + path("sectors.txt")}), 1);
  EXPECT_TRUE(console_.ends_with("\nBad report filename: " + path("sectors.txt") + "\n\n"));
  EXPECT_EQ(run({"/o" + (dir_ / "." / "ports.txt").string()}), 1);
  EXPECT_EQ(run({"/b" + path("new.lst"), "/o" + path("new.lst")}), 1);
  EXPECT_TRUE(console_.ends_with("\nBad report filename: " + path("new.lst") + "\n\n"));
  EXPECT_EQ(run({"/b" + path("ports.txt")}), 1);
  EXPECT_TRUE(console_.ends_with("'pairs.lst'.\n"));  // code 13 has no message line
  EXPECT_EQ(contents("ports.txt"), kAllPorts);
  EXPECT_EQ(contents("sectors.txt"), "1 2\n2 1 3\n3 2\n");
  EXPECT_FALSE(fs::exists(dir_ / "new.lst"));
  // A device is never guarded.
  if (fs::exists("/dev/null")) {
    EXPECT_EQ(run({"/o/dev/null", "/b/dev/null"}), 2);  // /dev/null holds no records
  }
}

TEST_F(Runs, NeighboursExplainedOnlyAfterAWholeSearch) {
  if (kReducedBuild) GTEST_SKIP() << "the reduced build has no /w";
  write("ports.txt", kAllPorts);
  ASSERT_EQ(run({"/w2"}), 0);
  EXPECT_TRUE(console_.ends_with(
      "\nNumber of pairs found: 2\n\nNeighbours of sector 2:\n    1 - pair\n    3 - pair\n"))
      << console_;
  // A search stopped before its first sector has examined no neighbour: nothing
  // is explained, and the report is empty.
  space_typed_ = true;
  ASSERT_EQ(run({"/w2"}), 0);
  EXPECT_TRUE(console_.ends_with("\nNumber of pairs found: 0\n")) << console_;
  EXPECT_EQ(report(), "");
}

}  // namespace
}  // namespace kestrine
