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

// FNV-1a over the whole input: cheap, and almost any mutation changes it.
inline std::uint32_t input_hash(const std::uint8_t* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

// The sector count. A table costs time in its size on every run, so the first
// two bytes (low byte first) give 1 to 4096, the low twelve bits as the count
// (0 as 4096); the top three bits halve it up to seven times, so that inputs the
// fuzzer makes up mostly get small tables. One input in 128, chosen by its
// hash, gets 65535 or 65534 instead (by bit 0 of byte 0): the top of the range,
// where 16-bit sector numbers run out. A hash rather than a byte keeps the
// fuzzer from settling there: mutants of a top input mostly leave it. 0 (for
// inputs under two bytes) skips the input.
inline std::uint16_t sector_count(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  if (input_hash(data, size) % 128 == 0) {
    return static_cast<std::uint16_t>(0xFFFF - (data[0] & 1));
  }
  const unsigned value = data[0] | (data[1] << 8);
  return static_cast<std::uint16_t>((((value - 1) & 0x0FFF) >> (value >> 13)) + 1);
}

// A broken invariant is a finding: stop at once so libFuzzer keeps the input.
inline void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace kestrine::fuzz

#endif  // KESTRINE_FUZZ_FUZZ_SUPPORT_H_
