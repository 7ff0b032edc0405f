#include "base/text_source.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string_view>

namespace kestrine {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
// The length is given because a zero byte would end the literal: this mark would shrink to the
// UTF-16 LE one, and the next to an empty text that starts every input.
constexpr std::string_view kUtf32LeMark("\xFF\xFE\0\0", 4);
constexpr std::string_view kUtf32BeMark("\0\0\xFE\xFF", 4);
constexpr std::size_t kLongestMark = 4;
constexpr std::size_t kRawSize = 1 << 16;
constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// True while `head` may still grow into `mark`.
bool may_be(std::string_view head, std::string_view mark) {
  return mark.substr(0, std::min(head.size(), mark.size())) == head.substr(0, mark.size());
}

// Writes up to four bytes without checking for room, so the caller keeps four free. U+6E2F, for
// instance, becomes E6 B8 AF.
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

bool TextSource::starts_wide(std::string_view head) {
  // UTF-32 LE needs no test of its own, since its mark begins with the UTF-16 LE one.
  return head.starts_with(kUtf16LeMark) || head.starts_with(kUtf16BeMark) ||
         head.starts_with(kUtf32BeMark);
}

// Takes what the stream already holds and waits only when that is nothing, so a slow pipe's bytes
// are passed on as they come. Returns 0 at the end, at the limit or on failure.
std::size_t TextSource::read_raw(char* out, std::size_t capacity) {
  if (failed_ || left_ == 0) return 0;
  const auto size = static_cast<std::streamsize>(std::min<std::uint64_t>(capacity, left_));
  std::streamsize n = in_.readsome(out, size);
  if (n == 0 && !in_.bad()) {
    // Nothing buffered: wait for the next byte, or learn that there is none.
    if (before_waiting_) before_waiting_();
    // peek makes the stream fill its buffer. It also returns eof when the stream buffer throws,
    // but then the bad bit is set, which keeps an error from passing for the end.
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
  left_ -= static_cast<std::uint64_t>(n);
  return static_cast<std::size_t>(n);
}

bool TextSource::detect() {
  // UTF-32 LE first: its mark starts with the UTF-16 LE one.
  struct Mark {
    std::string_view bytes;
    Encoding encoding;
  };
  constexpr Mark kMarks[] = {{kUtf32LeMark, Encoding::kUtf32Le},
                             {kUtf32BeMark, Encoding::kUtf32Be},
                             {kUtf8Mark, Encoding::kBytes},
                             {kUtf16LeMark, Encoding::kUtf16Le},
                             {kUtf16BeMark, Encoding::kUtf16Be}};
  // Look at up to four bytes, reading on while they may still be a mark.
  raw_.reset(new char[kRawSize]);  // left as allocated: only what is read is touched
  std::size_t length = 0;
  for (;;) {
    const std::string_view head(raw_.get(), std::min(length, kLongestMark));
    const bool more = std::any_of(std::begin(kMarks), std::end(kMarks), [&](const Mark& mark) {
      return head.size() < mark.bytes.size() && may_be(head, mark.bytes);
    });
    if (!more) break;
    const std::size_t n = read_raw(raw_.get() + length, kRawSize - length);
    if (failed_) return false;
    if (n == 0) {
      raw_at_end_ = true;
      break;
    }
    length += n;
  }
  raw_length_ = length;
  const std::string_view head(raw_.get(), length);
  encoding_ = Encoding::kBytes;
  for (const Mark& mark : kMarks) {
    if (head.starts_with(mark.bytes)) {
      encoding_ = mark.encoding;
      raw_position_ = mark.bytes.size();
      break;
    }
  }
  return true;
}

// The capacity must cover up to two held bytes plus the four that decode needs for one character.
std::size_t TextSource::read(char* out, std::size_t capacity) {
  if (encoding_ == Encoding::kUnknown && !detect()) return 0;
  for (;;) {
    // The start of a mark held back from the read before comes first.
    const std::size_t held = held_length_;
    std::memcpy(out, held_, held);
    held_length_ = 0;
    const std::size_t n = read_text(out + held, capacity - held);
    if (n == 0) return failed_ ? 0 : held;  // at the end it was no mark after all
    const std::size_t kept = drop_line_marks(out, held + n);
    // A read that held nothing but a mark leaves no text; returning 0 would look like the end, so
    // more is read.
    if (kept > 0) return kept;
  }
}

std::size_t TextSource::read_text(char* out, std::size_t capacity) {
  if (encoding_ != Encoding::kBytes) return decode(out, capacity);
  if (raw_position_ < raw_length_) {
    // What the look at the start read ahead comes first.
    const std::size_t n = std::min(capacity, raw_length_ - raw_position_);
    std::memcpy(out, raw_.get() + raw_position_, n);
    raw_position_ += n;
    return n;
  }
  if (raw_at_end_) return 0;
  return read_raw(out, capacity);
}

// Needs a length above 0. Jumps from one EF byte to the next and closes the gaps left by dropped
// marks; after_feed_ carries over whether the text before this one ended in a line feed.
std::size_t TextSource::drop_line_marks(char* text, std::size_t length) {
  // Bytes move only towards the front, so those not yet looked at, and the
  // one before each, are still as they were read.
  const bool ends_with_feed = text[length - 1] == '\n';
  char* write = text;
  const char* read = text;
  const char* const end = text + length;
  for (;;) {
    const void* const found = std::memchr(read, kUtf8Mark[0], static_cast<std::size_t>(end - read));
    const char* const mark = found != nullptr ? static_cast<const char*>(found) : end;
    const auto before = static_cast<std::size_t>(mark - read);
    if (write != read) std::memmove(write, read, before);
    write += before;
    if (mark == end) break;
    // After a dropped mark the byte before is BF, not a line feed, so a second mark in a row stays
    // as text.
    const bool line_start = mark == text ? after_feed_ : mark[-1] == '\n';
    const auto left = static_cast<std::size_t>(end - mark);
    const std::string_view head(mark, std::min(left, kUtf8Mark.size()));
    if (line_start && kUtf8Mark.starts_with(head)) {
      if (left >= kUtf8Mark.size()) {
        read = mark + kUtf8Mark.size();
        continue;
      }
      // Cut off by the end of what has arrived: kept until the rest comes.
      std::memcpy(held_, mark, left);
      held_length_ = left;
      // The held bytes will open the next text, where this makes them count as a line start again.
      after_feed_ = true;
      return static_cast<std::size_t>(write - text);
    }
    *write++ = *mark;
    read = mark + 1;
  }
  after_feed_ = ends_with_feed;
  return static_cast<std::size_t>(write - text);
}

char32_t TextSource::unit_at(std::size_t offset, std::size_t size) const {
  const bool little_endian = encoding_ == Encoding::kUtf16Le || encoding_ == Encoding::kUtf32Le;
  char32_t unit = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // Takes the most significant byte first: 2F 6E in little endian is read as 6E, then 2F, giving
    // 0x6E2F.
    const auto byte = static_cast<unsigned char>(raw_[offset + (little_endian ? size - 1 - i : i)]);
    unit = unit << 8 | byte;
  }
  return unit;
}

std::size_t TextSource::decode(char* out, std::size_t capacity) {
  const bool utf32 = encoding_ == Encoding::kUtf32Le || encoding_ == Encoding::kUtf32Be;
  const std::size_t unit_size = utf32 ? 4 : 2;
  std::size_t produced = 0;
  for (;;) {
    while (produced + 4 <= capacity) {
      const std::size_t left = raw_length_ - raw_position_;
      if (left < unit_size) break;
      const char32_t unit = unit_at(raw_position_, unit_size);
      char32_t code = unit;
      std::size_t used = unit_size;
      if (utf32) {
        if (unit > 0x10FFFF || is_high_surrogate(unit) || is_low_surrogate(unit)) {
          code = kReplacement;
        }
      } else if (is_high_surrogate(unit)) {
        // Its partner may still be on the way.
        if (left < 4 && !raw_at_end_) break;
        const char32_t next = left < 4 ? 0 : unit_at(raw_position_ + 2, 2);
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
      raw_position_ = raw_length_;  // the bytes of a last unit cut short
      return put_utf8(kReplacement, out);
    }
    // Keep the unconverted bytes and read more after them.
    const std::size_t kept = raw_length_ - raw_position_;
    std::memmove(raw_.get(), raw_.get() + raw_position_, kept);
    raw_position_ = 0;
    const std::size_t n = read_raw(raw_.get() + kept, kRawSize - kept);
    raw_length_ = kept + n;
    if (failed_) return 0;
    if (n == 0) raw_at_end_ = true;
  }
}

}  // namespace kestrine
