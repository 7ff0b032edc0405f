#include "base/file_replacement.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace kestrine {
namespace {

namespace fs = std::filesystem;
using Old = FileReplacement::Old;

constexpr FileCode kCode = FileCode::kWriteBinaryFile;

class Replacement : public ::testing::Test {
 protected:
  void SetUp() override {
    // A name of its own, so test runs side by side do not share the folder.
    dir_ =
        fs::temp_directory_path() / ("kestrine-replace-" + std::to_string(std::random_device{}()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
};

TEST_F(Replacement, OldFileStaysUntilCommit) {
  const fs::path file = dir_ / "ports.bin";
  write(file, "old");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::perms kept = fs::status(file).permissions();  // what this platform keeps of them
  {
    auto replacement = FileReplacement::open(file, Old::kKept, std::ios::binary, kCode);
    ASSERT_TRUE(replacement);
    replacement->stream() << "new content";
    EXPECT_EQ(contents(file), "old");
    EXPECT_EQ(entries(), 2u);
    replacement->commit();
  }
  EXPECT_EQ(contents(file), "new content");
  EXPECT_EQ(fs::status(file).permissions(), kept);
  EXPECT_EQ(entries(), 1u);

  {
    auto abandoned = FileReplacement::open(file, Old::kKept, std::ios::binary, kCode);
    ASSERT_TRUE(abandoned);
    abandoned->stream() << "half";
  }
  EXPECT_EQ(contents(file), "new content");
  EXPECT_EQ(entries(), 1u);
}

// The report's way: the old file is empty from the start, so a run that ends
// early leaves it empty, never cut short; the new one still comes whole.
TEST_F(Replacement, EmptiedFirstThenReplaced) {
  const fs::path file = dir_ / "pairs.lst";
  write(file, "an old report");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::perms kept = fs::status(file).permissions();  // what this platform keeps of them
  {
    auto replacement = FileReplacement::open(file, Old::kEmptied, std::ios::out, kCode);
    ASSERT_TRUE(replacement);
    replacement->stream() << "a new report";
    replacement->commit();
  }
  EXPECT_EQ(contents(file), "a new report");
  EXPECT_EQ(fs::status(file).permissions(), kept);
  {
    auto abandoned = FileReplacement::open(file, Old::kEmptied, std::ios::out, kCode);
    ASSERT_TRUE(abandoned);
    EXPECT_EQ(contents(file), "");
    abandoned->stream() << "half";
  }
  EXPECT_EQ(contents(file), "");
  EXPECT_EQ(entries(), 1u);

  fs::remove(file);
  auto created = FileReplacement::open(file, Old::kEmptied, std::ios::out, kCode);
  ASSERT_TRUE(created);
  EXPECT_TRUE(fs::exists(file));
  const fs::perms as_created = fs::status(file).permissions();
  created->stream() << "whole";
  created->commit();
  EXPECT_EQ(contents(file), "whole");
  EXPECT_EQ(fs::status(file).permissions(), as_created);
}

// The temporary name must not grow with the target's: a name as long as the
// file system takes still works.
TEST_F(Replacement, LongestNameWorks) {
  const fs::path file = dir_ / std::string(255, 'p');
  write(file, "old");
  if (contents(file) != "old") GTEST_SKIP() << "names this long are not taken here";
  auto replacement = FileReplacement::open(file, Old::kKept, std::ios::binary, kCode);
  ASSERT_TRUE(replacement);
  replacement->stream() << "new";
  replacement->commit();
  EXPECT_EQ(contents(file), "new");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(Replacement, LinkStaysAndItsTargetIsReplaced) {
  fs::create_directories(dir_ / "real");
  write(dir_ / "real" / "ports.bin", "old");
  std::error_code error;
  fs::create_symlink("real/ports.bin", dir_ / "link.bin", error);
  if (error) GTEST_SKIP() << "no symbolic links here";
  auto replacement = FileReplacement::open(dir_ / "link.bin", Old::kKept, std::ios::binary, kCode);
  ASSERT_TRUE(replacement);
  replacement->stream() << "new";
  replacement->commit();
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.bin"));
  EXPECT_EQ(contents(dir_ / "real" / "ports.bin"), "new");
}

TEST_F(Replacement, NewFileAndUnwritablePlaces) {
  auto created = FileReplacement::open(dir_ / "new.bin", Old::kKept, std::ios::binary, kCode);
  ASSERT_TRUE(created);
  created->commit();
  EXPECT_TRUE(fs::exists(dir_ / "new.bin"));
  EXPECT_FALSE(
      FileReplacement::open(dir_ / "missing" / "x.bin", Old::kKept, std::ios::binary, kCode));
  // A device is written in place.
  if (!fs::exists("/dev/null")) return;
  auto device = FileReplacement::open("/dev/null", Old::kEmptied, std::ios::binary, kCode);
  ASSERT_TRUE(device);
  device->stream() << "gone";
  device->commit();
}

}  // namespace
}  // namespace kestrine
