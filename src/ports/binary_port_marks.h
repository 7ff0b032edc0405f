// Which ports came from the binary port data file in this run: the report stars
// them.
#ifndef KESTRINE_PORTS_BINARY_PORT_MARKS_H_
#define KESTRINE_PORTS_BINARY_PORT_MARKS_H_

#include <cstdint>
#include <vector>

namespace kestrine {

// One bit per sector, (N + 7) / 8 bytes; none at all in a run that reads no
// binary file, where every sector counts as unmarked.
class BinaryPortMarks {
 public:
  BinaryPortMarks() = default;
  explicit BinaryPortMarks(std::uint16_t sector_count) : bytes_((sector_count + 7u) / 8u) {}

  bool is_marked(std::uint16_t number) const {
    const unsigned bit = number - 1u;
    return bit / 8 < bytes_.size() && (bytes_[bit / 8] & (1u << (bit % 8))) != 0;
  }
  // Only for 1 to the sector count the marks were made for.
  void mark(std::uint16_t number) {
    const unsigned bit = number - 1u;
    bytes_[bit / 8] = static_cast<std::uint8_t>(bytes_[bit / 8] | (1u << (bit % 8)));
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace kestrine

#endif  // KESTRINE_PORTS_BINARY_PORT_MARKS_H_
