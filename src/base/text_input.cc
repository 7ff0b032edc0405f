#include "base/text_input.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace kestrine {
namespace {

constexpr std::array<double, 16> kPowersOfTen = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A plain decimal number (sign, digits, point, no exponent) of 1 to 15 digits,
// read without the C conversion: its digits make an exact integer and its power
// of ten is exact too, so one division rounds exactly like strtod. Nothing for
// any other text.
std::optional<double> read_short_decimal(std::string_view number) {
  constexpr int kMaxDigits = 15;
  std::size_t i = 0;
  const bool negative = !number.empty() && number[0] == '-';
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) ++i;
  std::uint64_t digits = 0;
  int count = 0;
  int fraction = -1;  // digits after the point; -1 before it
  for (; i < number.size(); ++i) {
    if (number[i] == '.' && fraction < 0) {
      fraction = 0;
      continue;
    }
    if (!is_digit(number[i]) || ++count > kMaxDigits) return std::nullopt;
    digits = digits * 10 + static_cast<std::uint64_t>(number[i] - '0');
    if (fraction >= 0) ++fraction;
  }
  if (count == 0) return std::nullopt;
  double value = static_cast<double>(digits);
  if (fraction > 0) value /= kPowersOfTen[static_cast<std::size_t>(fraction)];
  return negative ? -value : value;
}

}  // namespace

bool LineReader::fill() {
  if (failed_ || at_end_) return false;
  ++reads_;
  const std::size_t n = source_.read(buffer_.data() + length_, buffer_.size() - kPadding - length_);
  if (n == 0) {
    failed_ = source_.failed();
    at_end_ = !failed_;
    return false;
  }
  length_ += n;
  return true;
}

LineReader::Result LineReader::next_after_reading(std::string_view& line) {
  for (;;) {
    // The piece runs past the buffer: move it to the front and read more.
    const std::size_t held = length_ - position_;
    std::memmove(buffer_.data(), buffer_.data() + position_, held);
    position_ = 0;
    length_ = held;
    if (!fill()) {
      if (failed_) return Result::kError;
      if (held == 0) return Result::kEnd;
      // Text after the last line feed, a trailing carriage return included.
      // It is shorter than kLookahead, or take_held_line would have taken it.
      assert(held < kLookahead);
      line = std::string_view(buffer_.data(), held);
      position_ = held;
      return Result::kLine;
    }
    if (take_held_line(line)) return Result::kLine;
  }
}

double read_decimal(std::string_view text) {
  // What reaches this reading is mostly a short number and nothing else: a
  // percentage such as "2.5", or a whole one in a section that the port
  // reader's one-pass reading left to its general reading.
  if (const std::optional<double> exact = read_short_decimal(text)) return *exact;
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
    if (exponent > 0) i = j;
  }
  const std::string_view number = text.substr(start, i - start);
  if (const std::optional<double> exact = read_short_decimal(number)) return *exact;
  // The prefix is plain decimal now, so the C conversion reads exactly it.
  return std::strtod(std::string(number).c_str(), nullptr);
}

}  // namespace kestrine
