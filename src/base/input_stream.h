// Streams that read a file the run opened once, each from a place of its own.
#ifndef KESTRINE_BASE_INPUT_STREAM_H_
#define KESTRINE_BASE_INPUT_STREAM_H_

#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>

#include "platform/platform.h"

namespace kestrine {

// Reads `file` as an ifstream opened in binary mode reads it: a file on disk
// from the stream's own position (it seeks, and several streams of one file
// read it at once on threads of their own), anything else in order, what has
// arrived first. A failed read sets badbit. The file must outlive the stream.
class InputStream : public std::istream {
 public:
  explicit InputStream(platform::InputFile& file);
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(platform::InputFile& file) : file_(file) {}

   protected:
    int_type underflow() override;
    std::streamsize showmanyc() override;
    std::streamsize xsgetn(char* out, std::streamsize count) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir from,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

   private:
    // Reads into `out` at the stream's place; throws when the read fails.
    std::size_t read(char* out, std::size_t count);

    // For what is read a byte at a time (a peek); larger reads go straight to
    // their destination.
    static constexpr std::size_t kSize = 1 << 12;
    platform::InputFile& file_;
    std::unique_ptr<char[]> bytes_;
    std::uint64_t next_ = 0;  // the file's offset of the byte after the buffer's
  };

  Buffer buffer_;
};

}  // namespace kestrine

#endif  // KESTRINE_BASE_INPUT_STREAM_H_
