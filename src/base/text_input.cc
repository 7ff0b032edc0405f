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

// A plain decimal number read without the C conversion: its digits make an
// exact integer and its power of ten is exact too, so one division rounds
// exactly like strtod. Nothing for any other text.
std::optional<double> read_short_decimal(std::string_view number) {
  if (const std::optional<PlainDecimal> plain = read_plain_decimal(number)) return plain->value();
  return std::nullopt;
}

}  // namespace

bool LineReader::fill() {
  if (failed_ || at_end_) return false;
  ++reads_;
  const std::size_t n = source_.read(buffer_.get() + length_, kBufferLength - kPadding - length_);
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
    std::memmove(buffer_.get(), buffer_.get() + position_, held);
    position_ = 0;
    length_ = held;
    if (!fill()) {
      if (failed_) return Result::kError;
      if (held == 0) return Result::kEnd;
      // Text after the last line feed, a trailing carriage return included.
      // It is shorter than kLookahead, or take_held_line would have taken it.
      assert(held < kLookahead);
      line = std::string_view(buffer_.get(), held);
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
