// What every fuzz target shares: a console that swallows its text and the way
// the first bytes of an input choose the size of the universe.
#ifndef KESTRINE_FUZZ_FUZZ_SUPPORT_H_
#define KESTRINE_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string_view>

namespace kestrine::fuzz {

// Accepts and drops everything, so progress updates cost nothing and never fail.
class NullBuffer final : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class NullStream final : public std::ostream {
 public:
  NullStream() : std::ostream(&buffer_) {}

 private:
  NullBuffer buffer_;
};

// The rest of an input after its first `n` bytes (empty when it is shorter).
inline std::string_view after(const std::uint8_t* data, std::size_t size, std::size_t n) {
  if (size <= n) return {};
  return {reinterpret_cast<const char*>(data) + n, size - n};
}

// The sector count from the first two bytes, low byte first. A table costs time
// in its size on every run, so counts stay below 1024, except that byte 1 = 0xFF
// gives 65535 or 65534 (by bit 0 of byte 0): the top of the range, where 16-bit
// sector numbers run out. 0 (never let through by the command line) skips the
// input.
inline std::uint16_t sector_count(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  if (data[1] == 0xFF) return static_cast<std::uint16_t>(0xFFFF - (data[0] & 1));
  return static_cast<std::uint16_t>((data[0] | (data[1] << 8)) % 1024);
}

// A broken invariant is a finding: stop at once so libFuzzer keeps the input.
inline void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace kestrine::fuzz

#endif  // KESTRINE_FUZZ_FUZZ_SUPPORT_H_
