// The binary port data file. Bytes 0-1: the sector count; byte 2: bit 0 gives
// every odd sector a port beforehand, as the port data file would; the rest is
// the file. A file that reads must write back to 7 bytes a sector and read back
// to the same ports.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "base/fault.h"
#include "fuzz_support.h"
#include "ports/binary_port_file.h"
#include "universe/sector_table.h"

using kestrine::fuzz::require;

namespace {

constexpr kestrine::PortRecord kTextPort{kestrine::PortClass::SSS, 1, 2, 3};

void give_odd_sectors_ports(kestrine::SectorTable& table) {
  for (std::uint32_t s = 1; s <= table.size(); s += 2) {
    table.sector(static_cast<std::uint16_t>(s)).set_port(kTextPort);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint16_t n = kestrine::fuzz::sector_count(data, size);
  if (n == 0 || size < 3) return 0;
  const bool text_ports = (data[2] & 1) != 0;
  kestrine::SectorTable table;
  table.resize(n);
  if (text_ports) give_odd_sectors_ports(table);
  kestrine::BinaryPortMarks marks(n);
  std::istringstream file{std::string(kestrine::fuzz::after(data, size, 3))};
  kestrine::fuzz::NullStream console;
  kestrine::ProgressCounter progress(console);
  try {
    kestrine::read_binary_port_file(file, table, marks, progress);
  } catch (const kestrine::Fault&) {
    return 0;
  }

  for (std::uint32_t s = 1; s <= n; ++s) {
    const auto number = static_cast<std::uint16_t>(s);
    const kestrine::Sector& sector = table.sector(number);
    // Ports the port data file gave are kept and never starred.
    if (text_ports && s % 2 == 1) {
      require(sector.has_port() && sector.port() == kTextPort && !marks.is_marked(number));
    }
    require(!marks.is_marked(number) || sector.has_port());
  }

  std::ostringstream written;
  kestrine::write_binary_port_file(written, table, progress);
  require(written.str().size() == std::size_t{n} * kestrine::kBinaryRecordSize);

  kestrine::SectorTable again;
  again.resize(n);
  kestrine::BinaryPortMarks again_marks(n);
  std::istringstream reread(written.str());
  kestrine::read_binary_port_file(reread, again, again_marks, progress);
  for (std::uint32_t s = 1; s <= n; ++s) {
    const auto number = static_cast<std::uint16_t>(s);
    require(table.sector(number).has_port() == again.sector(number).has_port());
    if (table.sector(number).has_port()) {
      require(table.sector(number).port() == again.sector(number).port());
    }
  }
  return 0;
}
