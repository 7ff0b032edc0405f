#include "base/input_stream.h"

#include <algorithm>
#include <cstring>
#include <ios>

namespace kestrine {

InputStream::InputStream(platform::InputFile& file) : std::istream(nullptr), buffer_(file) {
  rdbuf(&buffer_);
}

std::size_t InputStream::Buffer::read(char* out, std::size_t count) {
  const std::ptrdiff_t n =
      file_.regular() ? file_.read_at(out, count, next_) : file_.read_next(out, count);
  // The stream takes what a buffer throws for a failed read as badbit.
  if (n < 0) throw std::ios_base::failure("read failed");
  next_ += static_cast<std::uint64_t>(n);
  return static_cast<std::size_t>(n);
}

InputStream::Buffer::int_type InputStream::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!bytes_) bytes_.reset(new char[kSize]);  // left as allocated
  const std::size_t n = read(bytes_.get(), kSize);
  setg(bytes_.get(), bytes_.get(), bytes_.get() + n);
  return n == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

std::streamsize InputStream::Buffer::showmanyc() {
  if (!file_.regular()) return static_cast<std::streamsize>(file_.waiting());
  return next_ < file_.size() ? static_cast<std::streamsize>(file_.size() - next_) : 0;
}

std::streamsize InputStream::Buffer::xsgetn(char* out, std::streamsize count) {
  // What is buffered first; a large rest goes straight to `out`.
  std::streamsize done = 0;
  while (done < count) {
    const std::streamsize buffered = egptr() - gptr();
    if (buffered > 0) {
      const std::streamsize n = std::min(buffered, count - done);
      std::memcpy(out + done, gptr(), static_cast<std::size_t>(n));
      gbump(static_cast<int>(n));
      done += n;
    } else if (count - done >= static_cast<std::streamsize>(kSize / 2)) {
      const std::size_t n = read(out + done, static_cast<std::size_t>(count - done));
      if (n == 0) break;
      done += static_cast<std::streamsize>(n);
    } else if (traits_type::eq_int_type(underflow(), traits_type::eof())) {
      break;
    }
  }
  return done;
}

InputStream::Buffer::pos_type InputStream::Buffer::seekoff(off_type offset,
                                                           std::ios_base::seekdir from,
                                                           std::ios_base::openmode which) {
  if (!file_.regular() || (which & std::ios_base::in) == 0) return pos_type(off_type(-1));
  const auto here = static_cast<off_type>(next_) - (egptr() - gptr());
  off_type base = 0;
  if (from == std::ios_base::cur) base = here;
  if (from == std::ios_base::end) base = static_cast<off_type>(file_.size());
  if (from == std::ios_base::cur && offset == 0) return pos_type(here);
  return seekpos(pos_type(base + offset), which);
}

InputStream::Buffer::pos_type InputStream::Buffer::seekpos(pos_type position,
                                                           std::ios_base::openmode which) {
  if (!file_.regular() || (which & std::ios_base::in) == 0 || off_type(position) < 0)
    return pos_type(off_type(-1));
  setg(nullptr, nullptr, nullptr);
  next_ = static_cast<std::uint64_t>(off_type(position));
  return position;
}

}  // namespace kestrine
