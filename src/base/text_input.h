// How kestrine reads text: lines of at most 254 characters, tokens separated by
// spaces only, and the decimal number readings shared by the command line and
// both text readers.
#ifndef KESTRINE_BASE_TEXT_INPUT_H_
#define KESTRINE_BASE_TEXT_INPUT_H_

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine {

// Reads a stream line by line, as a text-mode read of at most 254 characters
// would: a line ends at a line feed, a carriage return right before the line
// feed belongs to the line end, and a longer line comes in 254-character pieces
// (254 characters and a line end give the piece and then an empty line). Text
// after the last line feed is read too, in pieces, with no empty piece after it.
class LineReader {
 public:
  static constexpr std::size_t kPieceLength = 254;

  explicit LineReader(std::istream& in) : in_(in) {}

  enum class Result { kLine, kEnd, kError };
  // kLine stores the line in `line` without its line end; kEnd is the end of the
  // stream; kError a failed read.
  Result next(std::string& line);

 private:
  bool fill();

  std::istream& in_;
  std::vector<char> buffer_ = std::vector<char>(1 << 16);
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool failed_ = false;
  bool at_end_ = false;
};

// The tokens of a line: runs of characters other than the space character.
// Fills `tokens`, whose storage is reused from line to line.
void split_tokens(std::string_view line, std::vector<std::string_view>& tokens);
// The first token of a line, empty when it has none.
std::string_view first_token(std::string_view line);

// Decimal integer readings: leading white space is skipped, an optional sign is
// taken, then digits up to the first other character (none reads as 0). The
// arithmetic wraps in 32 bits and a '-' negates the result.
std::uint32_t read_wrapping(std::string_view text);
inline std::int32_t read_int32(std::string_view text) {
  return static_cast<std::int32_t>(read_wrapping(text));
}
// The low 16 bits of the reading: 70000 reads as 4464, -1 as 65535.
inline std::uint16_t read_uint16(std::string_view text) {
  return static_cast<std::uint16_t>(read_wrapping(text));
}

// The decimal floating-point reading: the longest prefix (after white space)
// made of an optional sign, digits with an optional point and fraction, and an
// optional exponent. No such prefix reads as 0; "inf", "nan" and hex are no
// number.
double read_decimal(std::string_view text);

}  // namespace kestrine

#endif  // KESTRINE_BASE_TEXT_INPUT_H_
