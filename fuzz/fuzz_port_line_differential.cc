// One port line read by parse_port_line and by the reference copy of the
// reading it replaced: both must give the same record, or the same fault. Byte
// 0: bit 0 sets the as-reported capacities, the other bits the line number
// (1 to 128); the rest is the line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "ports/port_line_reference.h"
#include "ports/port_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool as_reported = (data[0] & 1) != 0;
  const std::uint64_t line_number = 1 + (data[0] >> 1);
  const std::string_view line = kestrine::fuzz::after(data, size, 1);
  namespace reference = kestrine::reference;
  const reference::Outcome lean = reference::outcome_of(
      [&] { return kestrine::parse_port_line(line, line_number, as_reported); });
  const reference::Outcome kept = reference::outcome_of(
      [&] { return reference::parse_port_line(line, line_number, as_reported); });
  kestrine::fuzz::require(lean == kept);
  return 0;
}
