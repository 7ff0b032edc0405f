// The whole port data file. Bytes 0-1: the sector count; byte 2: bit 0 sets the
// as-reported capacities; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "base/fault.h"
#include "fuzz_support.h"
#include "ports/port_reader.h"
#include "universe/sector_table.h"

using kestrine::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint16_t n = kestrine::fuzz::sector_count(data, size);
  if (n == 0 || size < 3) return 0;
  const bool as_reported = (data[2] & 1) != 0;
  kestrine::SectorTable table;
  table.resize(n);
  std::istringstream file{std::string(kestrine::fuzz::after(data, size, 3))};
  kestrine::fuzz::NullStream console;
  kestrine::ProgressCounter progress(console);
  try {
    kestrine::read_port_file(file, table, as_reported, progress);
  } catch (const kestrine::Fault&) {
    return 0;
  }
  // A port from the text file always has one of the eight classes.
  for (std::uint32_t s = 1; s <= n; ++s) {
    const kestrine::Sector& sector = table.sector(static_cast<std::uint16_t>(s));
    if (sector.has_port()) {
      require(sector.port().port_class >= kestrine::PortClass::BBS &&
              sector.port().port_class <= kestrine::PortClass::kLast);
    }
  }
  return 0;
}
