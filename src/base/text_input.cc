#include "base/text_input.h"

#include <algorithm>
#include <cstdlib>

namespace kestrine {
namespace {

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool LineReader::fill() {
  if (failed_ || at_end_) return false;
  // Take what has arrived rather than wait for a whole buffer, so that lines
  // from a pipe are read (and an interrupt noticed) as they come.
  std::streamsize n = in_.readsome(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  if (n == 0 && !in_.bad()) {
    if (std::istream::traits_type::eq_int_type(in_.peek(), std::istream::traits_type::eof())) {
      failed_ = in_.bad();
      at_end_ = !failed_;
      return false;
    }
    n = in_.readsome(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  }
  if (in_.bad()) {
    failed_ = true;
    return false;
  }
  position_ = 0;
  length_ = static_cast<std::size_t>(n);
  return length_ > 0;
}

LineReader::Result LineReader::next(std::string& line) {
  line.clear();
  // A carriage return is held back until the next character shows whether it
  // belongs to the line end.
  bool pending_cr = false;
  for (;;) {
    if (line.size() == kPieceLength) return Result::kLine;
    if (position_ == length_ && !fill()) {
      if (failed_) return Result::kError;
      if (pending_cr) line += '\r';
      return line.empty() ? Result::kEnd : Result::kLine;
    }
    if (pending_cr) {
      pending_cr = false;
      if (buffer_[position_] == '\n') {
        ++position_;
        return Result::kLine;
      }
      line += '\r';
      continue;
    }
    // Take the run of ordinary characters in one go.
    const char* const start = buffer_.data() + position_;
    const std::size_t room = std::min(kPieceLength - line.size(), length_ - position_);
    const char* run_end = start;
    while (run_end < start + room && *run_end != '\n' && *run_end != '\r') ++run_end;
    line.append(start, run_end);
    position_ += static_cast<std::size_t>(run_end - start);
    if (run_end == start + room) continue;
    ++position_;
    if (*run_end == '\n') return Result::kLine;
    pending_cr = true;
  }
}

void split_tokens(std::string_view line, std::vector<std::string_view>& tokens) {
  tokens.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
}

std::string_view first_token(std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  const std::size_t end = line.find(' ', start);
  return line.substr(start, end == std::string_view::npos ? line.size() - start : end - start);
}

std::uint32_t read_wrapping(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_white_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t value = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  return negative ? 0u - value : value;
}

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
  // The prefix is plain decimal now, so the C conversion reads exactly it.
  std::string number(text.substr(start, i - start));
  return std::strtod(number.c_str(), nullptr);
}

}  // namespace kestrine
