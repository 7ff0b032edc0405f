// The bytes of a text file as the line reader sees them: as they are, or as
// UTF-8 when the file starts with a byte order mark (Windows editors write one),
// without the UTF-8 marks that start later lines (files joined with cat).
#ifndef KESTRINE_BASE_TEXT_SOURCE_H_
#define KESTRINE_BASE_TEXT_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

namespace kestrine {

// Which part of a file a source reads, so that a file can be read in parts
// that together give what reading it whole gives: at most `length` bytes
// from the stream's position, and, `after_feed`, bytes that follow a line
// feed of a file with no UTF-16 or UTF-32 mark (read as they are, a UTF-8
// mark at their start dropped).
struct TextPart {
  std::uint64_t length = std::numeric_limits<std::uint64_t>::max();
  bool after_feed = false;
};

// A file that starts with the UTF-8 mark is read from the byte after it; one
// that starts with a UTF-16 or UTF-32 mark (little- or big-endian) is read as
// the UTF-8 text of what follows the mark, with U+FFFD for each unpaired
// surrogate or code point outside Unicode and for a last unit cut short. Any
// other file is passed on byte for byte. After that, a UTF-8 mark right after
// a line feed is dropped too, as at the start of the file.
class TextSource {
 public:
  // `before_waiting`, when given, is called before a read that waits for the
  // stream (a pipe that has delivered nothing yet).
  explicit TextSource(std::istream& in, std::function<void()> before_waiting = {},
                      TextPart part = {})
      : in_(in),
        before_waiting_(std::move(before_waiting)),
        encoding_(part.after_feed ? Encoding::kBytes : Encoding::kUnknown),
        left_(part.length),
        after_feed_(part.after_feed) {}

  // Whether a file that starts with `head` (its first four bytes, or all of a
  // shorter file) is read as UTF-16 or UTF-32.
  static bool starts_wide(std::string_view head);

  // Reads up to `capacity` bytes (at least 8) into `out`, taking what has
  // arrived rather than waiting for a whole buffer. 0 is the end of the stream,
  // or a failed read when failed() says so.
  std::size_t read(char* out, std::size_t capacity);
  bool failed() const { return failed_; }

 private:
  enum class Encoding { kUnknown, kBytes, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

  std::size_t read_raw(char* out, std::size_t capacity);
  bool detect();
  // The text as UTF-8, marks at the starts of lines still in it.
  std::size_t read_text(char* out, std::size_t capacity);
  std::size_t decode(char* out, std::size_t capacity);
  char32_t unit_at(std::size_t offset, std::size_t size) const;
  // Takes the marks out of `length` bytes of text and returns how many are left.
  std::size_t drop_line_marks(char* text, std::size_t length);

  std::istream& in_;
  std::function<void()> before_waiting_;
  Encoding encoding_ = Encoding::kUnknown;
  std::uint64_t left_;  // of the bytes of the part
  // Bytes read but not yet passed on: the look at the start of the file, and
  // in UTF-16 and UTF-32 the units not yet converted.
  std::unique_ptr<char[]> raw_;
  std::size_t raw_position_ = 0;
  std::size_t raw_length_ = 0;
  bool raw_at_end_ = false;
  bool failed_ = false;
  // Whether the last byte passed on was a line feed; the start of the file's
  // own mark is the business of detect().
  bool after_feed_ = false;
  // The start of a mark after a line feed that the last read cut off.
  char held_[2] = {};
  std::size_t held_length_ = 0;
};

}  // namespace kestrine

#endif  // KESTRINE_BASE_TEXT_SOURCE_H_
