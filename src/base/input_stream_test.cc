#include "base/input_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

namespace kestrine {
namespace {

namespace fs = std::filesystem;

class InputStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kestrine-input-" + std::to_string(std::random_device{}()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }

  fs::path dir_;
};

// What a way of reading a stream saw: the bytes, then the stream's state.
using Reading = std::function<std::string(std::istream&)>;

std::string state_of(const std::istream& in) {
  return std::string(in.eof() ? "e" : "-") + (in.fail() ? "f" : "-") + (in.bad() ? "b" : "-");
}

// Read through the file opened once, every way the readers read a file, the
// stream gives what an ifstream opened in binary mode gives.
TEST_F(InputStreamTest, ReadsAsAnIfstream) {
  const std::vector<std::pair<const char*, Reading>> readings = {
      {"whole",
       [](std::istream& in) {
         return std::string(std::istreambuf_iterator<char>(in), {}) + state_of(in);
       }},
      {"blocks of 3 and of 100000",
       [](std::istream& in) {
         std::string out;
         for (const std::size_t size : {3, 100000, 3}) {
           std::string block(size, '\0');
           in.read(block.data(), static_cast<std::streamsize>(size));
           out += block.substr(0, static_cast<std::size_t>(in.gcount())) + state_of(in);
         }
         return out;
       }},
      {"what has arrived, then a peek",
       [](std::istream& in) {
         std::string out;
         char block[5000];
         for (int k = 0; k < 40; ++k) {
           const std::streamsize n = in.readsome(block, sizeof block);
           out.append(block, static_cast<std::size_t>(n));
           if (n == 0 && in.peek() == std::char_traits<char>::eof()) break;
         }
         return out + state_of(in);
       }},
      {"from the middle, and the size",
       [](std::istream& in) {
         in.seekg(0, std::ios::end);
         const auto size = static_cast<std::streamoff>(in.tellg());
         in.seekg(size / 2);
         std::string rest(std::istreambuf_iterator<char>(in), {});
         in.clear();
         in.seekg(1);
         return std::to_string(size) + ":" + rest + state_of(in) + std::to_string(in.tellg());
       }},
  };
  std::string bytes;
  for (std::size_t i = 0; i < 70000; ++i) bytes += static_cast<char>('a' + i * 7 % 26);
  for (const std::size_t size : {0, 1, 4095, 4096, 4097, 70000}) {
    const fs::path path = put("file", bytes.substr(0, size));
    const std::unique_ptr<platform::InputFile> file = platform::open_input_file(path);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->regular());
    EXPECT_EQ(file->size(), size);
    for (const auto& [name, reading] : readings) {
      std::ifstream expected(path, std::ios::binary);
      InputStream stream(*file);
      EXPECT_EQ(reading(stream), reading(expected)) << name << ", " << size << " bytes";
    }
  }
}

// Streams of one file read it side by side, each at its own place, and read
// the file that was opened after another has been renamed over its name.
TEST_F(InputStreamTest, StreamsOfOneFileReadTheFileOpened) {
  const fs::path path = put("file", "first line\nsecond line\n");
  const std::unique_ptr<platform::InputFile> file = platform::open_input_file(path);
  ASSERT_TRUE(file);
  put("new", "another file altogether\n");
  std::error_code refused;  // a system that refuses the rename still has the test's first half
  fs::rename(dir_ / "new", path, refused);
  InputStream first(*file);
  InputStream second(*file);
  second.seekg(11);
  std::string a;
  std::string b;
  std::getline(first, a);
  std::getline(second, b);
  EXPECT_EQ(a, "first line");
  EXPECT_EQ(b, "second line");
  std::getline(first, a);
  EXPECT_EQ(a, "second line");
}

// A folder that opens fails its first read, as a read error.
TEST_F(InputStreamTest, FolderFailsItsFirstRead) {
  const std::unique_ptr<platform::InputFile> file = platform::open_input_file(dir_);
  if (!file) GTEST_SKIP() << "the system does not open a folder for reading";
  InputStream stream(*file);
  char c = 0;
  stream.read(&c, 1);
  EXPECT_TRUE(stream.bad());
}

}  // namespace
}  // namespace kestrine
