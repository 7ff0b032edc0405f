/*
 * Cuts a stream into lines and turns text into tokens and numbers. LineReader::next() takes
 * characters one at a time from a buffer that fill() loads again whenever it runs dry, so a line
 * or its end may lie across two loads. The number readers report no errors: each skips leading
 * white space, takes the longest prefix that makes a number and gives 0 when there is none.
 */
#include "universe/text_input.h"

#include <cstdlib>

namespace kestrine {
namespace {

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// False means both the end of the input and a failed read; failed_ tells them apart and stays set,
// so a reader that failed once is not tried again. The last load is usually short and sets eof,
// yet its characters still count through gcount().
bool LineReader::fill() {
  if (failed_ || in_.eof()) return false;
  in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  if (in_.bad()) {
    failed_ = true;
    return false;
  }
  position_ = 0;
  length_ = static_cast<std::size_t>(in_.gcount());
  return length_ > 0;
}

LineReader::Result LineReader::next(std::string& line) {
  line.clear();
  // A carriage return is held back until the next character shows whether it
  // belongs to the line end.
  bool pending_cr = false;
  for (;;) {
    // A line longer than this comes out in pieces, each given as kLine, so no line makes the
    // string grow without limit.
    if (line.size() == kPieceLength) return Result::kLine;
    if (position_ == length_ && !fill()) {
      if (failed_) return Result::kError;
      // A carriage return with nothing after it ends no line, so it is kept as text.
      if (pending_cr) line += '\r';
      return line.empty() ? Result::kEnd : Result::kLine;
    }
    const char c = buffer_[position_];
    if (pending_cr) {
      pending_cr = false;
      if (c == '\n') {
        ++position_;
        return Result::kLine;
      }
      line += '\r';
      // c is not consumed yet and is looked at again, so "a\r\r\n" gives "a\r".
      continue;
    }
    ++position_;
    if (c == '\n') return Result::kLine;
    if (c == '\r') {
      pending_cr = true;
      continue;
    }
    line += c;
  }
}

// Only spaces separate, so a tab stays inside its token. The tokens are views into the line's
// characters and are valid only as long as those are.
std::vector<std::string_view> split_tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

// Arithmetic is modulo 2^32: "4294967297" gives 1 and "-1" gives 4294967295.
std::uint32_t read_wrapping(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_white_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t value = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  return negative ? 0u - value : value;
}

// The prefix is found by hand because strtod alone would also take forms such as "inf" or
// hexadecimal; here "0x10" gives 0.
double read_decimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_white_space(text[i])) ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    std::size_t j = i + 1;
    std::size_t fraction = 0;
    for (; j < text.size() && is_digit(text[j]); ++j) ++fraction;
    // A point needs a digit on at least one side: "5." and ".5" are numbers, "." is not.
    if (digits + fraction > 0) {
      digits += fraction;
      i = j;
    }
  }
  if (digits == 0) return 0.0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t exponent = 0;
    for (; j < text.size() && is_digit(text[j]); ++j) ++exponent;
    // An exponent without digits is left out, so "2e+" reads as 2.
    if (exponent > 0) i = j;
  }
  // The prefix is plain decimal now, so the C conversion reads exactly it.
  std::string number(text.substr(start, i - start));
  return std::strtod(number.c_str(), nullptr);
}

}  // namespace kestrine
