// The bytes of a text file as the line reader sees them: as they are, or as
// UTF-8 when the file starts with a byte order mark (Windows editors write one).
#ifndef KESTRINE_BASE_TEXT_SOURCE_H_
#define KESTRINE_BASE_TEXT_SOURCE_H_

#include <cstddef>
#include <functional>
#include <istream>
#include <utility>
#include <vector>

namespace kestrine {

// A file that starts with the UTF-8 mark is read from the byte after it; one
// that starts with a UTF-16 mark (little- or big-endian) is read as the UTF-8
// text of what follows the mark, with U+FFFD for each unpaired surrogate and
// for a last odd byte. Any other file is passed on byte for byte.
class TextSource {
 public:
  // `before_waiting`, when given, is called before a read that waits for the
  // stream (a pipe that has delivered nothing yet).
  explicit TextSource(std::istream& in, std::function<void()> before_waiting = {})
      : in_(in), before_waiting_(std::move(before_waiting)) {}

  // Reads up to `capacity` bytes (at least 4) into `out`, taking what has
  // arrived rather than waiting for a whole buffer. 0 is the end of the stream,
  // or a failed read when failed() says so.
  std::size_t read(char* out, std::size_t capacity);
  bool failed() const { return failed_; }

 private:
  enum class Encoding { kUnknown, kBytes, kUtf16Le, kUtf16Be };

  std::size_t read_raw(char* out, std::size_t capacity);
  bool detect();
  std::size_t decode_utf16(char* out, std::size_t capacity);
  char32_t unit_at(std::size_t offset) const;

  std::istream& in_;
  std::function<void()> before_waiting_;
  Encoding encoding_ = Encoding::kUnknown;
  // Bytes read but not yet passed on: the look at the start of the file, and
  // in UTF-16 the units not yet converted.
  std::vector<char> raw_;
  std::size_t raw_position_ = 0;
  std::size_t raw_length_ = 0;
  bool raw_at_end_ = false;
  bool failed_ = false;
};

}  // namespace kestrine

#endif  // KESTRINE_BASE_TEXT_SOURCE_H_
