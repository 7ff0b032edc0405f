#include "base/text_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/test_inputs.h"

namespace kestrine {
namespace {

// The text with its tabs shown, for a failure message.
std::string printable_text(const std::string& text) {
  std::string shown;
  for (const char c : text) shown += c == '\t' ? std::string("\\t") : std::string(1, c);
  return "\"" + shown + "\"";
}

using namespace std::string_literals;

std::vector<std::string> lines_from(std::istream& in) {
  LineReader reader(in);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(line) == LineReader::Result::kLine) lines.emplace_back(line);
  return lines;
}

std::vector<std::string> lines_of(const std::string& bytes) {
  std::istringstream in(bytes);
  return lines_from(in);
}

// A stream that delivers its bytes a few at a time, as a pipe may: every line
// end and piece boundary then falls between two reads somewhere.
struct Trickle : std::streambuf {
  explicit Trickle(std::string bytes, std::size_t step) : data(std::move(bytes)), step(step) {}
  int_type underflow() override {
    if (given == data.size()) return traits_type::eof();
    const std::size_t n = std::min(step, data.size() - given);
    setg(data.data() + given, data.data() + given, data.data() + given + n);
    given += n;
    return traits_type::to_int_type(*gptr());
  }
  std::string data;
  std::size_t step;
  std::size_t given = 0;
};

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
    for (const std::size_t step : {1u, 2u, 3u, 7u}) {
      Trickle trickle(c.input, step);
      std::istream in(&trickle);
      EXPECT_EQ(lines_from(in), c.lines)
          << "input of " << c.input.size() << " bytes, " << step << " at a time";
    }
  }
}

// The pieces of a whole input by the rules, one search at a time.
std::vector<std::string> pieces_by_the_rules(const std::string& input) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < input.size()) {
    const std::size_t window = std::min<std::size_t>(input.size() - at, 255);
    const std::size_t feed = input.find('\n', at);
    if (feed == std::string::npos || feed - at >= window) {
      const std::size_t size = window < 255 ? window : 254;
      pieces.push_back(input.substr(at, size));
      at += size;
      continue;
    }
    const bool carriage_return = feed > at && input[feed - 1] == '\r';
    if (feed - at < 254 || carriage_return) {
      pieces.push_back(input.substr(at, feed - at - (carriage_return ? 1 : 0)));
      at = feed + 1;
    } else {
      pieces.push_back(input.substr(at, 254));
      at += 254;
    }
  }
  return pieces;
}

TEST(LineReader, LinesOfEveryLengthAroundTheirSearch) {
  // Lines whose line feed lies just inside or past the first 64 characters
  // (looked at at once) or a piece, with and without a carriage return, at the
  // start of the input and across the end of the reader's 64 KiB buffer
  // (65536 characters).
  std::vector<std::string> lines;
  for (const std::size_t length :
       {0, 1, 61, 62, 63, 64, 65, 66, 127, 128, 252, 253, 254, 255, 300}) {
    for (const char* end : {"\n", "\r\n", "\r\r\n", ""}) {
      lines.push_back(std::string(length, 'a') + end);
    }
  }
  // Short lines first, so that when the end of the buffer moves to its front,
  // what lies after it there has a line feed at every other place.
  for (const std::size_t before : std::vector<std::size_t>{0, 65466, 65473, 65535}) {
    std::string start;
    while (start.size() < std::min<std::size_t>(before, 400)) start += "7\n";
    const std::string filler = std::string(99, '7') + "\n";
    while (start.size() + filler.size() <= before) start += filler;
    start += std::string(before - start.size(), 'z');
    for (const std::string& first : lines) {
      for (const std::string& second :
           {std::string("x\n"), std::string(60, 'y'), std::string(63, 'y'), std::string(70, 'y')}) {
        const std::string input = start + first + second;
        ASSERT_EQ(lines_of(input), pieces_by_the_rules(input))
            << before << " + " << first.size() << " + " << second.size();
      }
    }
  }
}

TEST(LineReader, CallsBeforeWaitingAheadOfEachReadThatWaits) {
  // Only a stream with nothing in hand makes the reader wait; each time, what
  // it was given so far tells that the call came first.
  Trickle trickle("1 2\n3 4\n5\n", 4);
  std::istream in(&trickle);
  std::vector<std::size_t> given_when_called;
  LineReader reader(in, [&] { given_when_called.push_back(trickle.given); });
  std::string_view line;
  while (reader.next(line) == LineReader::Result::kLine) {
  }
  EXPECT_EQ(given_when_called, (std::vector<std::size_t>{0, 4, 8, 10}));

  std::istringstream held("1 2\n3 4\n");
  int calls = 0;
  LineReader at_once(held, [&] { ++calls; });
  while (at_once.next(line) == LineReader::Result::kLine) {
  }
  EXPECT_EQ(calls, 1);  // only to learn that the end has come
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
  std::string_view line;
  EXPECT_EQ(reader.next(line), LineReader::Result::kLine);
  EXPECT_EQ(line, "1 2");
  EXPECT_EQ(reader.next(line), LineReader::Result::kError);  // not "3" and the end
}

// UTF-16 text of `ascii` in either byte order, each character one unit.
std::string utf16(const std::string& ascii, bool big_endian) {
  std::string bytes;
  for (char c : ascii) bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  return bytes;
}

// UTF-32 text of `ascii` in either byte order.
std::string utf32(const std::string& ascii, bool big_endian) {
  std::string bytes;
  for (char c : ascii)
    bytes += big_endian ? std::string{'\0', '\0', '\0', c} : std::string{c, '\0', '\0', '\0'};
  return bytes;
}

TEST(LineReader, ByteOrderMarks) {
  const std::string le = "\xFF\xFE";
  const std::string be = "\xFE\xFF";
  const std::string be32 = "\0\0\xFE\xFF"s;
  const std::string replacement = "\xEF\xBF\xBD";
  const std::string harbour = "\xE6\xB8\xAF";  // U+6E2F, two bytes in UTF-16, three in UTF-8
  const std::string long_line(300, 'w');
  struct Case {
    std::string name;
    std::string input;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"UTF-8 mark",
       "\xEF\xBB\xBF"
       "1 2\r\n2 1\r\n",
       {"1 2", "2 1"}},
      {"UTF-8 mark alone", "\xEF\xBB\xBF", {}},
      {"UTF-8 mark twice",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "1\n",
       {"\xEF\xBB\xBF"
        "1"}},
      {"part of a UTF-8 mark",
       "\xEF\xBB"
       "1\n",
       {"\xEF\xBB"
        "1"}},
      {"UTF-16 LE", le + utf16("1 2\r\n2 1\r\n", false), {"1 2", "2 1"}},
      {"UTF-16 BE", be + utf16("1 2\n\n3", true), {"1 2", "", "3"}},
      {"UTF-16 mark alone", le, {}},
      {"UTF-16 outside ASCII", le + "\x2F\x6E" + utf16("\n", false), {harbour}},
      {"UTF-16 surrogate pair", be + "\xD8\x3D\xDE\x00"s + utf16("\n", true), {"\xF0\x9F\x98\x80"}},
      {"UTF-16 lone high surrogate", le + "\x3D\xD8" + utf16("x\n", false), {replacement + "x"}},
      {"UTF-16 lone low surrogate", be + "\xDC\x00"s + utf16("x\n", true), {replacement + "x"}},
      {"UTF-16 high surrogate last", le + utf16("a\n", false) + "\x3D\xD8", {"a", replacement}},
      {"UTF-16 odd length", le + utf16("a\nb", false) + "c", {"a", "b" + replacement}},
      // The pieces are counted in UTF-8 bytes, as for a file saved as UTF-8.
      {"UTF-16 long line",
       le + utf16(long_line + "\n", false),
       {long_line.substr(0, 254), long_line.substr(254)}},
      // Files joined with cat: each one's mark goes, wherever a line starts.
      {"UTF-8 marks at the starts of lines",
       "\xEF\xBB\xBF"
       "1 2\n\xEF\xBB\xBF"
       "2 1\r\n\xEF\xBB\xBF\n\xEF\xBB\xBF",
       {"1 2", "2 1", ""}},
      {"UTF-8 marks inside lines stay",
       "1\xEF\xBB\xBF\n\xEF\xBB\xBF\xEF\xBB\xBF"
       "2\n",
       {"1\xEF\xBB\xBF",
        "\xEF\xBB\xBF"
        "2"}},
      {"part of a UTF-8 mark at a line start", "1\n\xEF\xBB", {"1", "\xEF\xBB"}},
      {"UTF-16 files joined", le + utf16("1\n", false) + le + utf16("2\n", false), {"1", "2"}},
      {"UTF-32 LE", le + "\0\0"s + utf32("1 2\r\n2 1\n", false), {"1 2", "2 1"}},
      {"UTF-32 BE", "\0\0"s + be + utf32("1\n\n3", true), {"1", "", "3"}},
      {"UTF-32 outside ASCII", be32 + "\0\x01\xF6\x00"s + utf32("\n", true), {"\xF0\x9F\x98\x80"}},
      {"UTF-32 invalid code points",
       be32 + "\0\x11\0\0"s + "\0\0\xD8\0"s + utf32("x\n", true) + "\0\0"s,
       {replacement + replacement + "x", replacement}},
      {"no mark: the bytes as they are",
       "\xFF"
       "1\n",
       {"\xFF"
        "1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines_of(c.input), c.lines) << c.name;
  }
}

// UTF-16 of characters that take one, two, three and four bytes in UTF-8, at
// both ends of each length, in either byte order and however the bytes arrive.
TEST(LineReader, Utf16AndUtf32OfEveryUtf8Length) {
  struct Character {
    char32_t code_point;
    std::string utf8;
  };
  const Character characters[] = {
      {U'A', "A"},
      {0x0080, "\xC2\x80"},
      {0x00E9, "\xC3\xA9"},
      {0x07FF, "\xDF\xBF"},
      {0x0800, "\xE0\xA0\x80"},
      {0x6E2F, "\xE6\xB8\xAF"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  struct Encoding {
    const char* name;
    std::size_t unit_size;
    bool big_endian;
  };
  for (const Encoding encoding :
       {Encoding{"UTF-16 LE", 2, false}, Encoding{"UTF-16 BE", 2, true},
        Encoding{"UTF-32 LE", 4, false}, Encoding{"UTF-32 BE", 4, true}}) {
    const auto unit_bytes = [&encoding](char32_t unit) {
      std::string bytes;
      for (std::size_t i = 0; i < encoding.unit_size; ++i) {
        const std::size_t shift = 8 * (encoding.big_endian ? encoding.unit_size - 1 - i : i);
        bytes += static_cast<char>((unit >> shift) & 0xFF);
      }
      return bytes;
    };
    // A UTF-16 code point above U+FFFF takes a surrogate pair.
    const auto bytes_of = [&](char32_t c) {
      if (encoding.unit_size == 4 || c < 0x10000) return unit_bytes(c);
      const char32_t offset = c - 0x10000;
      return unit_bytes(0xD800 + (offset >> 10)) + unit_bytes(0xDC00 + (offset & 0x3FF));
    };
    std::string input = bytes_of(0xFEFF);
    std::vector<std::string> lines;
    std::string all;
    for (const Character& c : characters) {
      // Each character on a line of its own, then all of them on one line.
      input += bytes_of(c.code_point) + bytes_of(U'\n');
      lines.push_back(c.utf8);
      all += c.utf8 + " ";
    }
    for (const Character& c : characters) input += bytes_of(c.code_point) + bytes_of(U' ');
    input += bytes_of(U'\r') + bytes_of(U'\n');
    lines.push_back(all);
    // 200 two-byte characters: pieces of 254 UTF-8 bytes.
    std::string long_line;
    for (int i = 0; i < 200; ++i) {
      input += bytes_of(0x00E9);
      long_line += "\xC3\xA9";
    }
    input += bytes_of(U'\n');
    lines.push_back(long_line.substr(0, 254));
    lines.push_back(long_line.substr(254));

    EXPECT_EQ(lines_of(input), lines) << encoding.name;
    for (const std::size_t step : {1u, 3u}) {
      Trickle trickle(input, step);
      std::istream in(&trickle);
      EXPECT_EQ(lines_from(in), lines) << encoding.name << ", " << step << " at a time";
    }
  }
}

TEST(LineReader, MarkAndSurrogatePairArrivingByteByByte) {
  // A pipe may hand over one byte at a time, even inside the mark or a pair.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"\xEF\xBB\xBF"
       "12\n"s,
       {"12"}},
      {"\xFE\xFF\xD8\x3D\xDE\x00\x00\x0A"s, {"\xF0\x9F\x98\x80"}},
      {"1\n\xEF\xBB\xBF"
       "2\n\xEF\xBB\n"s,
       {"1", "2", "\xEF\xBB"}},
      {"\xFF\xFE\0\0\0\xF6\x01\0\x0A\0\0\0"s, {"\xF0\x9F\x98\x80"}},
  };
  for (const auto& [input, lines] : cases) {
    Trickle buffer(input, 1);
    std::istream in(&buffer);
    EXPECT_EQ(lines_from(in), lines) << printable_text(input);
  }
}

// The marks that start lines, dropped byte by byte as the rule says: the one
// at the start of the file, and one right after each line feed of the file.
std::vector<std::string> lines_without_marks(const std::string& text) {
  const std::string_view mark = "\xEF\xBB\xBF";
  std::string kept;
  for (std::size_t i = 0; i < text.size();) {
    const bool line_start = i == 0 || text[i - 1] == '\n';
    if (line_start && std::string_view(text).substr(i).starts_with(mark)) {
      i += mark.size();
      continue;
    }
    kept += text[i++];
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t feed; (feed = kept.find('\n', start)) != std::string::npos; start = feed + 1) {
    lines.push_back(kept.substr(start, feed - start));
  }
  if (start < kept.size()) lines.push_back(kept.substr(start));
  return lines;
}

// However the bytes arrive, the marks that start lines go and no other bytes.
TEST(LineReader, MarksAtLineStartsAsTheyArrive) {
  std::vector<std::string> texts = {
      "a\n\xEF\xBB\xBF\xEF\xBB\xBF\n\xEF\xBB\xBF"
      "a\n\xEF"};
  add_every_text(
      "\n\xEF\xBB\xBF"
      "a",
      6, texts);
  for (const std::string& text : texts) {
    const std::vector<std::string> wanted = lines_without_marks(text);
    for (const std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, text.size()}) {
      Trickle buffer(text, std::max<std::size_t>(step, 1));
      std::istream in(&buffer);
      ASSERT_EQ(lines_from(in), wanted) << printable_text(text) << " in steps of " << step;
    }
  }
}

TEST(Tokens, OnlySpacesSeparate) {
  using V = std::vector<std::string_view>;
  const auto tokens = [](std::string_view line) {
    V found;
    for (std::string_view token = take_token(line); !token.empty(); token = take_token(line)) {
      found.push_back(token);
    }
    return found;
  };
  EXPECT_EQ(tokens(""), V{});
  EXPECT_EQ(tokens("   "), V{});
  EXPECT_EQ(tokens("  1  2 3 "), (V{"1", "2", "3"}));
  EXPECT_EQ(tokens("5\t7 8"), (V{"5\t7", "8"}));
  std::string_view rest = "  12\tx y";
  EXPECT_EQ(take_token(rest), "12\tx");
  EXPECT_EQ(rest, " y");
}

TEST(Tokens, NumberTokenIsTheTokenAndItsReading) {
  // Every text of up to five characters from a small alphabet: one pass gives
  // what take_token and read_uint16 give, token by token.
  const std::string alphabet = " 09-+\tx";
  std::vector<std::string> texts = {"", "70000 -1", "\t\v5 +12abc 99999999999 --3 0"};
  add_every_text(alphabet, 5, texts);
  for (const std::string& text : texts) {
    std::string_view by_token = text;
    std::string_view by_number = text;
    for (;;) {
      const std::string_view token = take_token(by_token);
      const NumberToken number = take_number_token(by_number);
      ASSERT_EQ(number.text, token) << printable_text(text);
      ASSERT_EQ(by_number, by_token) << printable_text(text);
      if (token.empty()) break;
      ASSERT_EQ(number.value, read_uint16(token)) << printable_text(text);
    }
  }
}

// The tokens and readings of a text by take_number_token alone.
using TokenReadings = std::vector<std::pair<std::string_view, std::uint16_t>>;

TokenReadings general_readings(std::string_view rest) {
  TokenReadings found;
  for (NumberToken next = take_number_token(rest); !next.text.empty();
       next = take_number_token(rest)) {
    found.emplace_back(next.text, next.value);
  }
  return found;
}

// The tokens of a line read by LineTokens, the line lying in a buffer whose
// LineReader::kPadding characters after it are `padding`, so that a reading
// that looks past the line's end and lets what it finds there count shows.
std::vector<std::pair<std::string, std::uint16_t>> line_tokens_readings(std::string_view line,
                                                                        char padding) {
  std::string buffer(line);
  buffer.append(LineReader::kPadding, padding);
  LineTokens tokens(std::string_view(buffer.data(), line.size()));
  std::vector<std::pair<std::string, std::uint16_t>> found;
  for (NumberToken next = tokens.next(); !next.text.empty(); next = tokens.next()) {
    found.emplace_back(next.text, next.value);
  }
  return found;
}

TEST(Tokens, LineTokensReadAsTheGeneralReading) {
  // Every text of up to five characters from a small alphabet, lines around the
  // longest read from masks (63 characters), long digit runs, and every line of
  // the sector data and port file seeds; the padding after the line is digits,
  // spaces, signs or white space.
  std::vector<std::string> texts = {"65535 65536 70000 131071 4294967297 99999999999",
                                    "12345678 123456789 -12345678 +99999999 \t\t-1234567890x",
                                    "\v\f\r\n7 -+5 +-5 --3 \t 9\t8 \x80\xff"
                                    "9 5\xb9"};
  add_every_text(" 019\n\r\t+-a", 5, texts);
  for (std::size_t length = 56; length <= 72; ++length) {
    for (const std::string_view end : {"", " ", "1", "-", "\t", " 12345678", "123456789", " -7"}) {
      std::string text(length, ' ');
      text.replace(0, 5, "17 -2");
      text.replace(length >= end.size() ? length - end.size() : 0, end.size(), end);
      texts.push_back(text);
      texts.push_back(std::string(length, '7'));
      std::string zeros(length, '0');
      zeros.front() = '\t';
      zeros.back() = '5';
      texts.push_back(zeros);
    }
  }
  for (const char* target : {"sector_data", "port_file"}) {
    const std::vector<std::string> seeds = fuzz_corpus(target);
    ASSERT_FALSE(seeds.empty()) << "no seeds in " KESTRINE_SOURCE_DIR "/fuzz/corpus/" << target;
    for (const std::string& seed : seeds) {
      for (const std::string_view line : lines_of_input(seed)) texts.emplace_back(line);
    }
  }
  for (const std::string& text : texts) {
    std::vector<std::pair<std::string, std::uint16_t>> expected;
    for (const auto& [token, value] : general_readings(text)) expected.emplace_back(token, value);
    for (const char padding : {'9', ' ', '-', '\t'}) {
      ASSERT_EQ(line_tokens_readings(text, padding), expected) << printable_text(text);
    }
  }
}

TEST(Tokens, CharacterMasksMarkEachCharacter) {
  // Every byte value at every place of the 64, the portable masks and those of
  // the processor's instructions alike.
  std::string window(64 + 63, '\0');
  for (std::size_t i = 0; i < window.size(); ++i) window[i] = static_cast<char>(i * 37 % 256);
  for (int round = 0; round < 256; ++round) {
    for (std::size_t i = 0; i < window.size(); ++i) {
      window[i] = static_cast<char>((static_cast<int>(i) * 37 + round) % 256);
    }
    for (std::size_t start = 0; start < 64; start += 7) {
      const char* p = window.data() + start;
      CharacterMasks expected;
      for (unsigned i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (p[i] == ' ') expected.spaces |= bit;
        if (p[i] != ' ' && is_white_space(p[i])) expected.other_white_space |= bit;
        if (p[i] == '+' || p[i] == '-') expected.signs |= bit;
        if (is_digit(p[i])) expected.digits |= bit;
      }
      for (const CharacterMasks& found : {character_masks(p), portable_character_masks(p)}) {
        ASSERT_EQ(found.spaces, expected.spaces) << round << " " << start;
        ASSERT_EQ(found.other_white_space, expected.other_white_space) << round << " " << start;
        ASSERT_EQ(found.signs, expected.signs) << round << " " << start;
        ASSERT_EQ(found.digits, expected.digits) << round << " " << start;
      }
    }
  }
}

TEST(NumberReadings, WrapLikeTheCConversion) {
  struct Case {
    const char* text;
    std::uint16_t u16;
    std::int32_t i32;
  };
  const Case cases[] = {
      {"12", 12, 12},         {"12abc", 12, 12},
      {"abc", 0, 0},          {"", 0, 0},
      {"-1", 65535, -1},      {"+7", 7, 7},
      {"70000", 4464, 70000}, {"65536", 0, 65536},
      {" \t 42", 42, 42},     {"-5", 65531, -5},
      {"4294967297", 1, 1},   {"123456789012", 6676, -1097262572},
      {"--3", 0, 0},          {"5\t7", 5, 5},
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
      {"30", 30},   {"2.5", 2.5}, {"2.5x", 2.5}, {".5", 0.5}, {"5.", 5},  {"-2", -2},
      {"1e2", 100}, {"1e", 1},    {"1e+", 1},    {"x", 0},    {".", 0},   {"", 0},
      {"inf", 0},   {"nan", 0},   {"0x1A", 0},   {"-inf", 0}, {"0.0", 0}, {"+.25", 0.25},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(read_decimal(c.text), c.value) << c.text;
}

TEST(DecimalReading, SameAsTheCConversion) {
  // Every text of up to four signs, digits and points, and some long numbers on
  // either side of the 15 digits that are read without the C conversion, give
  // exactly the C conversion's double, sign of zero included.
  std::vector<std::string> texts = {"123456789",        "000000100",         "4294967295",
                                    "1234567890.12345", "1234567890.123456", "0.1234567890123456",
                                    "999999999999999",  "9999999999999999",  "-0.000000000000001",
                                    "3.14159265358979", "72.30000000000001", "0.30000000000000004"};
  add_every_text("0123456789.-+", 4, texts);
  // Numbers of 14 to 17 digits with the point at every place: past 15 digits
  // an integer and a power of ten no longer give the exact result.
  for (const char* digits : {"99999999999999999", "12345678901234567", "90071992547409937"}) {
    for (std::size_t count = 14; count <= 17; ++count) {
      const std::string number(digits, count);
      texts.push_back(number);
      for (std::size_t point = 0; point <= count; ++point) {
        texts.push_back(number.substr(0, point) + "." + number.substr(point));
      }
    }
  }
  for (const std::string& text : texts) {
    char* end = nullptr;
    const double converted = std::strtod(text.c_str(), &end);
    // With no number at all the C libraries differ on the sign; the reading is +0.
    const double expected = end == text.c_str() ? 0.0 : converted;
    const double read = read_decimal(text);
    ASSERT_EQ(read, expected) << text;
    ASSERT_EQ(std::signbit(read), std::signbit(expected)) << text;
  }
}

}  // namespace
}  // namespace kestrine
