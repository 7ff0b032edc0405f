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

constexpr FileCode kCode = FileCode::kBinaryFileWriteFailed;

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

// Until the commit the old file stays as it was (the binary file's way) or is
// empty from the start (the report's, so a run that ends early leaves it
// empty, never cut short); either way the new one comes whole, with the old
// one's permissions, and an abandoned one leaves nothing behind. A large old
// file is emptied by an empty one put in its place, with its permissions.
TEST_F(Replacement, OldFileKeptOrEmptiedUntilCommit) {
  const std::string large(std::size_t{4} << 20, 'o');
  for (const auto& [old, old_contents] :
       {std::pair{Old::kKept, std::string("old")}, std::pair{Old::kEmptied, std::string("old")},
        std::pair{Old::kEmptied, large}}) {
    const bool kept_until_commit = old == Old::kKept;
    SCOPED_TRACE((kept_until_commit ? "kept, " : "emptied, ") +
                 std::to_string(old_contents.size()) + " bytes");
    const fs::path file = dir_ / "ports.bin";
    write(file, old_contents);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::perms kept = fs::status(file).permissions();  // what this platform keeps of them
    {
      auto replacement = FileReplacement::open(file, old, std::ios::binary, kCode);
      ASSERT_TRUE(replacement);
      replacement->stream() << "new content";
      EXPECT_EQ(contents(file), kept_until_commit ? "old" : "");
      EXPECT_EQ(fs::status(file).permissions(), kept);  // emptied as well
      EXPECT_FALSE(replacement->in_place());
      // The temporary file has no name in the folder where the system allows.
      EXPECT_LE(entries(), 2u);
      replacement->commit(FileReplacement::Then::kRunGoesOn);
    }
    EXPECT_EQ(contents(file), "new content");
    EXPECT_EQ(fs::status(file).permissions(), kept);
    EXPECT_EQ(entries(), 1u);

    {
      auto abandoned = FileReplacement::open(file, old, std::ios::binary, kCode);
      ASSERT_TRUE(abandoned);
      abandoned->stream() << "half";
    }
    EXPECT_EQ(contents(file), kept_until_commit ? "new content" : "");
    EXPECT_EQ(entries(), 1u);
  }
}

// A report that does not exist yet is created empty at once, with the
// permissions a plain create gives, and keeps them.
TEST_F(Replacement, EmptiedNewFileKeepsItsPermissions) {
  const fs::path file = dir_ / "pairs.lst";
  auto created = FileReplacement::open(file, Old::kEmptied, std::ios::out, kCode);
  ASSERT_TRUE(created);
  EXPECT_TRUE(fs::exists(file));
  const fs::perms as_created = fs::status(file).permissions();
  created->stream() << "whole";
  created->commit(FileReplacement::Then::kRunGoesOn);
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
  replacement->commit(FileReplacement::Then::kRunGoesOn);
  EXPECT_EQ(contents(file), "new");
  EXPECT_EQ(entries(), 1u);
}

// A file of several megabytes is handed to the system to write out while it is
// written, pieces large and small, and still comes whole and in order.
TEST_F(Replacement, LargeFileComesWhole) {
  const fs::path file = dir_ / "pairs.lst";
  std::string expected;
  auto replacement = FileReplacement::open(file, Old::kEmptied, std::ios::binary, kCode);
  ASSERT_TRUE(replacement);
  for (int piece = 0; expected.size() < (std::size_t{5} << 20); ++piece) {
    const std::string text(piece % 7 == 0 ? 3 : 65536, static_cast<char>('a' + piece % 26));
    replacement->stream().write(text.data(), static_cast<std::streamsize>(text.size()));
    replacement->stream() << '\n';
    expected += text + '\n';
  }
  replacement->commit(FileReplacement::Then::kRunGoesOn);
  const std::string written = contents(file);
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected) << "the bytes differ";  // not megabytes of them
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
  replacement->commit(FileReplacement::Then::kRunGoesOn);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.bin"));
  EXPECT_EQ(contents(dir_ / "real" / "ports.bin"), "new");
}

// A file with a second hard link is written in place, so that both names show
// the new contents; an emptied one that is abandoned is left empty, never cut
// short.
TEST_F(Replacement, FileWithTwoNamesIsWrittenInPlace) {
  for (const Old old : {Old::kKept, Old::kEmptied}) {
    SCOPED_TRACE(old == Old::kKept ? "kept" : "emptied");
    const fs::path file = dir_ / "pairs.lst";
    const fs::path other = dir_ / "other.lst";
    fs::remove(file);
    fs::remove(other);
    write(file, std::string(std::size_t{4} << 20, 'o'));  // large enough to be replaced if it could
    std::error_code error;
    fs::create_hard_link(file, other, error);
    if (error) GTEST_SKIP() << "no hard links here";
    {
      auto replacement = FileReplacement::open(file, old, std::ios::binary, kCode);
      ASSERT_TRUE(replacement);
      EXPECT_TRUE(replacement->in_place());
      replacement->stream() << "new";
      replacement->commit(FileReplacement::Then::kRunGoesOn);
    }
    EXPECT_EQ(contents(file), "new");
    EXPECT_EQ(contents(other), "new");
    EXPECT_EQ(entries(), 2u);
    {
      auto abandoned = FileReplacement::open(file, old, std::ios::binary, kCode);
      ASSERT_TRUE(abandoned);
      abandoned->stream() << std::string(100000, 'x');
    }
    if (old == Old::kEmptied) {
      EXPECT_EQ(contents(other), "");
    }
  }
}

TEST_F(Replacement, NewFileAndUnwritablePlaces) {
  auto created = FileReplacement::open(dir_ / "new.bin", Old::kKept, std::ios::binary, kCode);
  ASSERT_TRUE(created);
  created->commit(FileReplacement::Then::kRunGoesOn);
  EXPECT_TRUE(fs::exists(dir_ / "new.bin"));
  EXPECT_FALSE(
      FileReplacement::open(dir_ / "missing" / "x.bin", Old::kKept, std::ios::binary, kCode));
  // A device is written in place.
  if (!fs::exists("/dev/null")) return;
  auto device = FileReplacement::open("/dev/null", Old::kEmptied, std::ios::binary, kCode);
  ASSERT_TRUE(device);
  device->stream() << "gone";
  device->commit(FileReplacement::Then::kRunGoesOn);
}

}  // namespace
}  // namespace kestrine
