// One port line. Byte 0: bit 0 sets the as-reported capacities; the rest is the
// line.
#include <cstddef>
#include <cstdint>

#include "base/fault.h"
#include "fuzz_support.h"
#include "ports/port_reader.h"
#include "universe/sector_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool as_reported = (data[0] & 1) != 0;
  try {
    const kestrine::PortRecord port =
        kestrine::parse_port_line(kestrine::fuzz::after(data, size, 1), 1, as_reported);
    kestrine::fuzz::require(port.port_class >= kestrine::PortClass::BBS &&
                            port.port_class <= kestrine::PortClass::kLast);
  } catch (const kestrine::Fault&) {
  }
  return 0;
}
