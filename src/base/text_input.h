// How kestrine reads text: lines of at most 254 characters, tokens separated by
// spaces only, and the decimal number readings shared by the command line and
// both text readers.
#ifndef KESTRINE_BASE_TEXT_INPUT_H_
#define KESTRINE_BASE_TEXT_INPUT_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "base/text_source.h"

namespace kestrine {

// Reads a stream line by line, as a text-mode read of at most 254 characters
// would: a line ends at a line feed, a carriage return right before the line
// feed belongs to the line end, and a longer line comes in 254-character pieces
// (254 characters and a line end give the piece and then an empty line). Text
// after the last line feed is read too, in pieces, with no empty piece after it.
class LineReader {
 public:
  static constexpr std::size_t kPieceLength = 254;
  // At least this many characters after the end of every line handed out lie
  // in the reader's buffer and may be read (see LineTokens).
  static constexpr std::size_t kPadding = 64;

  // A byte order mark at the start of the stream is dealt with by TextSource.
  // `before_waiting` and `part` as for TextSource: pieces restart after every
  // line feed, so a part that starts after one gives the lines that follow it.
  explicit LineReader(std::istream& in, std::function<void()> before_waiting = {},
                      TextPart part = {})
      : source_(in, std::move(before_waiting), part) {}

  enum class Result { kLine, kEnd, kError };
  // kLine points `line` at the line without its line end, inside the reader's
  // buffer: it stays valid until the next call. kEnd is the end of the stream;
  // kError a failed read.
  Result next(std::string_view& line) {
    // Most lines lie whole in the buffer already. Either way the line is
    // handed over from a local.
    std::string_view taken;
    Result result = Result::kLine;
    if (!take_held_line(taken)) {
      std::string_view read;
      result = next_after_reading(read);
      taken = read;
    }
    line = taken;
    return result;
  }
  // How many reads of the stream the lines so far took.
  std::uint64_t reads() const { return reads_; }

 private:
  // A piece depends on at most its 254 characters and the line end after
  // them, so with 255 characters in hand (or the end of the stream) no more
  // reading is needed.
  static constexpr std::size_t kLookahead = kPieceLength + 1;

  // Points `line` at the next piece when the buffer holds all that it depends
  // on; false when it does not.
  bool take_held_line(std::string_view& line);
  // The next piece when more must be read for it.
  Result next_after_reading(std::string_view& line);
  // Adds what the stream has delivered to the end of the buffer, waiting only
  // when nothing has arrived yet. False at the end of the stream or on a failed
  // read (failed_ tells which).
  bool fill();

  TextSource source_;
  // kPadding characters at its end are never filled. Left as allocated: only
  // the pages a small file fills are ever touched.
  static constexpr std::size_t kBufferLength = (1 << 16) + kPadding;
  std::unique_ptr<char[]> buffer_{new char[kBufferLength]};
  std::size_t position_ = 0;  // the first character not taken yet
  std::size_t length_ = 0;    // the end of what the buffer holds
  std::uint64_t reads_ = 0;
  bool failed_ = false;
  bool at_end_ = false;
};

inline bool LineReader::take_held_line(std::string_view& line) {
  const char* const start = buffer_.get() + position_;
  const std::size_t held = length_ - position_;
  const std::size_t window = std::min(held, kLookahead);
  const char* feed = nullptr;
#if defined(__SSE2__) || defined(_M_X64)
  // Most lines end within their first 64 characters, which the buffer's
  // padding makes readable: looked at at once rather than by a call. On the
  // benchmark's normal-65535 universe reading the sector data took about
  // 0.26 ms less, on varied-65535 0.44 ms (medians of 7 alternated rounds).
  static_assert(kPadding >= 64);
  std::uint64_t feeds = 0;
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + 16 * k));
    feeds |= std::uint64_t{static_cast<unsigned>(
                 _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))))}
             << (16 * k);
  }
  if (window < 64) feeds &= (std::uint64_t{1} << window) - 1;
  if (feeds != 0) {
    feed = start + std::countr_zero(feeds);
  } else if (window > 64) {
    feed = static_cast<const char*>(std::memchr(start + 64, '\n', window - 64));
  }
#else
  feed = static_cast<const char*>(std::memchr(start, '\n', window));
#endif
  if (feed == nullptr && held < kLookahead) return false;
  std::size_t taken = kPieceLength;  // no line end within the piece
  std::size_t size = kPieceLength;
  if (feed != nullptr) {
    const auto at = static_cast<std::size_t>(feed - start);
    const bool carriage_return = at > 0 && start[at - 1] == '\r';
    // A line feed right after 254 characters ends an empty line of its own,
    // unless a carriage return before it makes the pair the line end.
    if (at < kPieceLength || carriage_return) {
      size = carriage_return ? at - 1 : at;
      taken = at + 1;
    }
  }
  line = std::string_view(start, size);
  position_ += taken;
  return true;
}

// Takes the first token (a run of characters other than the space character)
// off the front of `rest` and returns it; empty when `rest` has none left.
inline std::string_view take_token(std::string_view& rest) {
  std::size_t start = 0;
  while (start < rest.size() && rest[start] == ' ') ++start;
  std::size_t end = start;
  while (end < rest.size() && rest[end] != ' ') ++end;
  const std::string_view token = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return token;
}

// The characters that the number readings skip before a number.
inline bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Letters compared without regard to case are ASCII letters only.
inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// From p on, short of `end`: digits up to the first other character, in 32
// bits that wrap; p ends after them.
inline std::uint32_t read_digits(const char*& p, const char* end) {
  std::uint32_t value = 0;
  for (; p != end && is_digit(*p); ++p) value = value * 10u + static_cast<std::uint32_t>(*p - '0');
  return value;
}
// The same from text[i] on; i ends after the digits.
inline std::uint32_t read_digits(std::string_view text, std::size_t& i) {
  const char* p = text.data() + i;
  const std::uint32_t value = read_digits(p, text.data() + text.size());
  i = static_cast<std::size_t>(p - text.data());
  return value;
}

// The same after an optional sign, a '-' negating the result.
inline std::uint32_t read_has_signdigits(std::string_view text, std::size_t& i) {
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::uint32_t value = read_digits(text, i);
  return negative ? 0u - value : value;
}

// Decimal integer readings: leading white space is skipped, an optional sign is
// taken, then digits up to the first other character (none reads as 0). The
// arithmetic wraps in 32 bits and a '-' negates the result.
inline std::uint32_t read_wrapping(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_white_space(text[i])) ++i;
  return read_has_signdigits(text, i);
}
inline std::int32_t read_int32(std::string_view text) {
  return static_cast<std::int32_t>(read_wrapping(text));
}
// The low 16 bits of the reading: 70000 reads as 4464, -1 as 65535.
inline std::uint16_t read_uint16(std::string_view text) {
  return static_cast<std::uint16_t>(read_wrapping(text));
}

// A token and its 16-bit reading, as read_uint16(take_token(rest)) gives them,
// in one pass over the characters: the readers take most of their tokens so.
struct NumberToken {
  std::string_view text;  // empty when `rest` had no token left
  std::uint16_t value = 0;
};
inline NumberToken take_number_token(std::string_view& rest) {
  const char* const end = rest.data() + rest.size();
  const char* p = rest.data();
  while (p != end && *p == ' ') ++p;
  const char* const start = p;
  std::uint32_t value = 0;
  if (p != end && !is_digit(*p)) {
    // Within a token the white space to skip is any but the space itself.
    while (p != end && *p != ' ' && is_white_space(*p)) ++p;
    std::size_t i = 0;
    const std::string_view tail(p, static_cast<std::size_t>(end - p));
    value = read_has_signdigits(tail, i);
    p += i;
  } else {
    // Most tokens start with a digit, so they have no white space or sign to
    // skip: their digits are read in the pass that finds them.
    value = read_digits(p, end);
  }
  while (p != end && *p != ' ') ++p;
  const NumberToken token{std::string_view(start, static_cast<std::size_t>(p - start)),
                          static_cast<std::uint16_t>(value)};
  rest = std::string_view(p, static_cast<std::size_t>(end - p));
  return token;
}

// A plain decimal number: an optional sign, then 1 to 15 digits with at most
// one point among them. Its digits as one integer and how many of them follow
// the point; nothing for any other text.
struct PlainDecimal {
  std::uint64_t digits = 0;
  int fraction = 0;
  bool negative = false;

  // The number, as read_decimal reads it: the digits make an exact integer and
  // the power of ten is exact too, so one division rounds exactly like strtod.
  double value() const {
    constexpr std::array<double, 16> kPowersOfTen = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    double number = static_cast<double>(digits);
    if (fraction > 0) number /= kPowersOfTen[static_cast<std::size_t>(fraction)];
    return negative ? -number : number;
  }
};
inline std::optional<PlainDecimal> read_plain_decimal(std::string_view text) {
  constexpr int kMaxDigits = 15;
  PlainDecimal number;
  std::size_t i = 0;
  number.negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) ++i;
  int count = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '.' && !point) {
      point = true;
      continue;
    }
    if (!is_digit(text[i]) || ++count > kMaxDigits) return std::nullopt;
    number.digits = number.digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (point) ++number.fraction;
  }
  if (count == 0) return std::nullopt;
  return number;
}

// Bit masks of 64 characters, bit i for the character at p[i]: which are
// spaces, which the other white space that a number reading skips, which signs
// and which digits.
struct CharacterMasks {
  std::uint64_t spaces = 0;
  std::uint64_t other_white_space = 0;
  std::uint64_t signs = 0;
  std::uint64_t digits = 0;
};

// Eight characters in one integer, the first in the lowest byte.
namespace eight_characters {
inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHigh = kOnes * 0x80u;

inline std::uint64_t load(const char* p) {
  std::uint64_t x = 0;
  std::memcpy(&x, p, sizeof x);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped = (swapped << 8) | ((x >> (8 * i)) & 0xFFu);
    x = swapped;
  }
  return x;
}
// Bit 7 of each byte set where the byte lies in [first, last]. With the high
// bit cleared first no sum carries into the next byte, and no byte of 128 or
// more is in a range.
inline std::uint64_t in_range(std::uint64_t x, unsigned char first, unsigned char last) {
  const std::uint64_t low = x & ~kHigh;
  return (low + kOnes * (0x80u - first)) & ~(low + kOnes * (0x7Fu - last)) & ~x & kHigh;
}
// Bit i set where byte i has bit 7 set.
inline std::uint64_t gather(std::uint64_t marks) {
  return ((marks >> 7) * 0x0102040810204080u) >> 56;
}
// The number that the first `count` (0 to 8) characters of `x` spell, all
// of them digits.
inline std::uint32_t value(std::uint64_t x, unsigned count) {
  std::uint64_t v = x & (kOnes * 0x0Fu);
  v = count == 0 ? 0 : v << (64 - 8 * count);
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
  v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}
}  // namespace eight_characters

// The masks of the 64 characters from p on, eight at a time.
inline CharacterMasks portable_character_masks(const char* p) {
  namespace eight = eight_characters;
  CharacterMasks masks;
  for (unsigned k = 0; k < 8; ++k) {
    const std::uint64_t x = eight::load(p + 8 * k);
    const unsigned shift = 8 * k;
    masks.spaces |= eight::gather(eight::in_range(x, ' ', ' ')) << shift;
    masks.other_white_space |= eight::gather(eight::in_range(x, '\t', '\r')) << shift;
    masks.signs |= eight::gather(eight::in_range(x, '+', '+') | eight::in_range(x, '-', '-'))
                   << shift;
    masks.digits |= eight::gather(eight::in_range(x, '0', '9')) << shift;
  }
  return masks;
}

// The same, sixteen at a time where the processor has the instructions.
inline CharacterMasks character_masks(const char* p) {
#if defined(__SSE2__) || defined(_M_X64)
  const auto mask_of = [](__m128i marks) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(marks)));
  };
  // Unsigned x - first <= last - first.
  const auto in_range = [](__m128i x, char first, char last) {
    const __m128i offset = _mm_sub_epi8(x, _mm_set1_epi8(first));
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(last - first))),
                          offset);
  };
  CharacterMasks masks;
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const unsigned shift = 16 * k;
    masks.spaces |= mask_of(_mm_cmpeq_epi8(x, _mm_set1_epi8(' '))) << shift;
    masks.other_white_space |= mask_of(in_range(x, '\t', '\r')) << shift;
    masks.signs |= mask_of(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('+')),
                                        _mm_cmpeq_epi8(x, _mm_set1_epi8('-'))))
                   << shift;
    masks.digits |= mask_of(in_range(x, '0', '9')) << shift;
  }
  return masks;
#else
  return portable_character_masks(p);
#endif
}

// The tokens of a line as a LineReader hands it out (LineReader::kPadding
// characters after its end may be read), each with the reading that
// take_number_token gives it. A line of up to kMaxShort characters is read
// from the bit masks of its characters, so that finding a token's parts takes
// no loop over its characters, and no branch on how a token is spelled: on the
// benchmark's varied-65535 universe, whose tokens come in every spelling,
// reading the sector data took about 3.3 ms less (9.2 ms to 5.9 ms, median of
// 41 runs of that phase). A longer line is read by take_number_token.
class LineTokens {
 public:
  static constexpr std::size_t kMaxShort = 63;

  LineTokens() = default;
  explicit LineTokens(std::string_view line) : text_(line.data()), size_(line.size()) {
    if (size_ > kMaxShort) {
      rest_ = line;
      return;
    }
    const CharacterMasks masks = character_masks(text_);
    const std::uint64_t in_line = (std::uint64_t{1} << size_) - 1;
    in_tokens_ = ~masks.spaces & in_line;
    other_white_space_ = masks.other_white_space & in_line;
    signs_ = masks.signs & in_line;
    digits_ = masks.digits & in_line;
    starts_ = in_tokens_ & ~(in_tokens_ << 1);
  }

  // The next token and its reading; an empty text when none is left.
  NumberToken next() {
    if (size_ > kMaxShort) return take_number_token(rest_);
    if (starts_ == 0) return NumberToken{std::string_view(text_ + size_, 0), 0};
    // As take_number_token reads a token from its start t: white space other
    // than spaces, a sign, digits. Every place stays below 64.
    const auto t = static_cast<unsigned>(std::countr_zero(starts_));
    starts_ &= starts_ - 1;
    const unsigned sign_at = t + ones_from(other_white_space_, t);
    const auto has_sign = static_cast<unsigned>(signs_ >> sign_at) & 1u;
    const unsigned digits_at = sign_at + has_sign;
    const unsigned digits = ones_from(digits_, digits_at);
    std::uint32_t value = 0;
    if (digits <= 8) {
      value = eight_characters::value(eight_characters::load(text_ + digits_at), digits);
    } else {
      const char* p = text_ + digits_at;
      value = read_digits(p, p + digits);
    }
    if (has_sign != 0 && text_[sign_at] == '-') value = 0u - value;
    return NumberToken{std::string_view(text_ + t, ones_from(in_tokens_, t)),
                       static_cast<std::uint16_t>(value)};
  }

 private:
  static unsigned ones_from(std::uint64_t mask, unsigned place) {
    return static_cast<unsigned>(std::countr_one(mask >> place));
  }

  const char* text_ = nullptr;
  std::size_t size_ = 0;
  std::string_view rest_;  // of a longer line
  std::uint64_t in_tokens_ = 0;
  std::uint64_t other_white_space_ = 0;
  std::uint64_t signs_ = 0;
  std::uint64_t digits_ = 0;
  std::uint64_t starts_ = 0;  // of the tokens not taken yet
};

// The decimal floating-point reading: the longest prefix (after white space)
// made of an optional sign, digits with an optional point and fraction, and an
// optional exponent. No such prefix reads as 0; "inf", "nan" and hex are no
// number.
double read_decimal(std::string_view text);

}  // namespace kestrine

#endif  // KESTRINE_BASE_TEXT_INPUT_H_
