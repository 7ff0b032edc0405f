#include "base/text_input.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kestrine {
namespace {

std::vector<std::string> lines_of(const std::string& bytes) {
  std::istringstream in(bytes);
  LineReader reader(in);
  std::vector<std::string> lines;
  std::string line;
  while (reader.next(line) == LineReader::Result::kLine) lines.push_back(line);
  return lines;
}

TEST(LineReader, LineEndsAndPieces) {
  const std::string s253(253, 'a');
  const std::string s254(254, 'b');
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"1 2\n3 4\n", {"1 2", "3 4"}},
      {"1 2\r\n3\r\n", {"1 2", "3"}},
      {"last", {"last"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\rb\r\n", {"a\rb"}},  // a lone CR is an ordinary character
      {"x\r", {"x\r"}},
      {std::string("n\0z\x1a", 4) + "\n", {std::string("n\0z\x1a", 4)}},
      {s253 + "\n", {s253}},
      {s253 + "\r\n", {s253}},
      {s254 + "\n", {s254, ""}},
      {s254 + "\r\n", {s254, ""}},
      {s254, {s254}},
      {s254 + "cd", {s254, "cd"}},
      {s253 + "\rX\n", {s253 + "\r", "X"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines_of(c.input), c.lines) << "input of " << c.input.size() << " bytes";
  }
}

TEST(LineReader, LongInputAcrossBuffers) {
  std::string input;
  for (int i = 0; i < 20000; ++i) input += std::to_string(i) + (i % 2 ? "\r\n" : "\n");
  const auto lines = lines_of(input);
  ASSERT_EQ(lines.size(), 20000u);
  EXPECT_EQ(lines[19999], "19999");
  EXPECT_EQ(lines[12345], "12345");
}

TEST(LineReader, LineEndSplitAcrossReads) {
  // The reader takes the stream in 64 KiB reads: put a CR LF across one boundary.
  std::string input(65535 - 3, 'x');
  input += "\n12\r\n34";
  const auto lines = lines_of(input);
  ASSERT_EQ(lines.size(), 258u + 3u);  // 258 full pieces, the empty rest of their line, 2 more
  EXPECT_EQ(lines[lines.size() - 2], "12");
  EXPECT_EQ(lines.back(), "34");
}

TEST(LineReader, ReadErrorIsNotTheEnd) {
  // A stream buffer that fails after its first bytes, as a disk error would.
  struct Failing : std::streambuf {
    std::string data = "1 2\n3";
    bool given = false;
    int_type underflow() override {
      if (given) throw std::ios_base::failure("read error");
      given = true;
      setg(data.data(), data.data(), data.data() + data.size());
      return traits_type::to_int_type(data[0]);
    }
  } buffer;
  std::istream in(&buffer);
  LineReader reader(in);
  std::string line;
  EXPECT_EQ(reader.next(line), LineReader::Result::kLine);
  EXPECT_EQ(line, "1 2");
  EXPECT_EQ(reader.next(line), LineReader::Result::kError);  // not "3" and the end
}

TEST(Tokens, OnlySpacesSeparate) {
  using V = std::vector<std::string_view>;
  const auto tokens = [](std::string_view line) {
    V found{"left over"};
    split_tokens(line, found);
    return found;
  };
  EXPECT_EQ(tokens(""), V{});
  EXPECT_EQ(tokens("   "), V{});
  EXPECT_EQ(tokens("  1  2 3 "), (V{"1", "2", "3"}));
  EXPECT_EQ(tokens("5\t7 8"), (V{"5\t7", "8"}));
  EXPECT_EQ(first_token("  12\tx y"), "12\tx");
  EXPECT_EQ(first_token("   "), "");
}

TEST(NumberReadings, WrapLikeTheCConversion) {
  struct Case {
    const char* text;
    std::uint16_t u16;
    std::int32_t i32;
  };
  const Case cases[] = {
      {"12", 12, 12},          {"12abc", 12, 12},    {"abc", 0, 0},
      {"", 0, 0},              {"-1", 65535, -1},    {"+7", 7, 7},
      {"70000", 4464, 70000},  {"65536", 0, 65536},  {" \t 42", 42, 42},
      {"-5", 65531, -5},       {"4294967297", 1, 1}, {"123456789012", 6676, -1097262572},
      {"--3", 0, 0},           {"5\t7", 5, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_uint16(c.text), c.u16) << c.text;
    EXPECT_EQ(read_int32(c.text), c.i32) << c.text;
  }
}

TEST(NumberReadings, DecimalIsPlainDecimalOnly) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"30", 30},   {"2.5", 2.5}, {"2.5x", 2.5},  {".5", 0.5},  {"5.", 5},   {"-2", -2},
      {"1e2", 100}, {"1e", 1},    {"1e+", 1},     {"x", 0},     {".", 0},    {"", 0},
      {"inf", 0},   {"nan", 0},   {"0x1A", 0},    {"-inf", 0},  {"0.0", 0},  {"+.25", 0.25},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(read_decimal(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace kestrine
