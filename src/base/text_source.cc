#include "base/text_source.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace kestrine {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
constexpr std::size_t kRawSize = 1 << 16;
constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// True while `head` may still grow into `mark`.
bool may_be(std::string_view head, std::string_view mark) {
  return mark.substr(0, std::min(head.size(), mark.size())) == head.substr(0, mark.size());
}

std::size_t put_utf8(char32_t c, char* out) {
  auto byte = [](char32_t value) { return static_cast<char>(static_cast<unsigned char>(value)); };
  if (c < 0x80) {
    out[0] = byte(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = byte(0xC0 | (c >> 6));
    out[1] = byte(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = byte(0xE0 | (c >> 12));
    out[1] = byte(0x80 | ((c >> 6) & 0x3F));
    out[2] = byte(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | (c >> 18));
  out[1] = byte(0x80 | ((c >> 12) & 0x3F));
  out[2] = byte(0x80 | ((c >> 6) & 0x3F));
  out[3] = byte(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

std::size_t TextSource::read_raw(char* out, std::size_t capacity) {
  if (failed_) return 0;
  const auto size = static_cast<std::streamsize>(capacity);
  std::streamsize n = in_.readsome(out, size);
  if (n == 0 && !in_.bad()) {
    // Nothing buffered: wait for the next byte, or learn that there is none.
    if (before_waiting_) before_waiting_();
    if (std::istream::traits_type::eq_int_type(in_.peek(), std::istream::traits_type::eof())) {
      failed_ = in_.bad();
      return 0;
    }
    n = in_.readsome(out, size);
  }
  if (in_.bad()) {
    failed_ = true;
    return 0;
  }
  return static_cast<std::size_t>(n);
}

bool TextSource::detect() {
  // Look at up to three bytes, reading on while they may still be a mark.
  raw_.resize(kRawSize);
  std::size_t length = 0;
  for (;;) {
    const std::string_view head(raw_.data(), std::min<std::size_t>(length, kUtf8Mark.size()));
    const bool more =
        head.size() < kUtf8Mark.size() &&
        (may_be(head, kUtf8Mark) ||
         (head.size() < 2 && (may_be(head, kUtf16LeMark) || may_be(head, kUtf16BeMark))));
    if (!more) break;
    const std::size_t n = read_raw(raw_.data() + length, raw_.size() - length);
    if (failed_) return false;
    if (n == 0) {
      raw_at_end_ = true;
      break;
    }
    length += n;
  }
  raw_length_ = length;
  const std::string_view head(raw_.data(), length);
  if (head.starts_with(kUtf8Mark)) {
    encoding_ = Encoding::kBytes;
    raw_position_ = kUtf8Mark.size();
  } else if (head.starts_with(kUtf16LeMark)) {
    encoding_ = Encoding::kUtf16Le;
    raw_position_ = kUtf16LeMark.size();
  } else if (head.starts_with(kUtf16BeMark)) {
    encoding_ = Encoding::kUtf16Be;
    raw_position_ = kUtf16BeMark.size();
  } else {
    encoding_ = Encoding::kBytes;
  }
  return true;
}

std::size_t TextSource::read(char* out, std::size_t capacity) {
  if (encoding_ == Encoding::kUnknown && !detect()) return 0;
  if (encoding_ != Encoding::kBytes) return decode_utf16(out, capacity);
  if (raw_position_ < raw_length_) {
    // What the look at the start read ahead comes first.
    const std::size_t n = std::min(capacity, raw_length_ - raw_position_);
    std::memcpy(out, raw_.data() + raw_position_, n);
    raw_position_ += n;
    return n;
  }
  if (raw_at_end_) return 0;
  return read_raw(out, capacity);
}

char32_t TextSource::unit_at(std::size_t offset) const {
  const auto first = static_cast<unsigned char>(raw_[offset]);
  const auto second = static_cast<unsigned char>(raw_[offset + 1]);
  return encoding_ == Encoding::kUtf16Le ? char32_t{second} << 8 | first
                                         : char32_t{first} << 8 | second;
}

std::size_t TextSource::decode_utf16(char* out, std::size_t capacity) {
  std::size_t produced = 0;
  for (;;) {
    while (produced + 4 <= capacity) {
      const std::size_t left = raw_length_ - raw_position_;
      if (left < 2) break;
      const char32_t unit = unit_at(raw_position_);
      char32_t code = unit;
      std::size_t used = 2;
      if (is_high_surrogate(unit)) {
        // Its partner may still be on the way.
        if (left < 4 && !raw_at_end_) break;
        const char32_t next = left < 4 ? 0 : unit_at(raw_position_ + 2);
        if (is_low_surrogate(next)) {
          code = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
          used = 4;
        } else {
          code = kReplacement;
        }
      } else if (is_low_surrogate(unit)) {
        code = kReplacement;
      }
      raw_position_ += used;
      produced += put_utf8(code, out + produced);
    }
    if (produced > 0) return produced;
    if (raw_at_end_) {
      if (raw_position_ == raw_length_) return 0;
      raw_position_ = raw_length_;  // the last odd byte
      return put_utf8(kReplacement, out);
    }
    // Keep the unconverted bytes and read more after them.
    const std::size_t kept = raw_length_ - raw_position_;
    std::memmove(raw_.data(), raw_.data() + raw_position_, kept);
    raw_position_ = 0;
    const std::size_t n = read_raw(raw_.data() + kept, raw_.size() - kept);
    raw_length_ = kept + n;
    if (failed_) return 0;
    if (n == 0) raw_at_end_ = true;
  }
}

}  // namespace kestrine
