// The sector data file, followed by the one-way pass that works on what it read.
// Bytes 0-1: the sector count; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "base/fault.h"
#include "fuzz_support.h"
#include "universe/one_way.h"
#include "universe/sector_reader.h"
#include "universe/sector_table.h"

using kestrine::fuzz::require;

namespace {

// Every warp the reader entered stays inside the table and is held at both ends.
void check_warps(const kestrine::SectorTable& table) {
  const std::uint16_t n = table.size();
  std::size_t outbound = 0;
  std::size_t inbound = 0;
  for (std::uint32_t s = 1; s <= n; ++s) {
    const kestrine::Sector& sector = table.sector(static_cast<std::uint16_t>(s));
    require(sector.is_loaded() || sector.outbound_count() == 0);
    for (const kestrine::WarpLink& link : sector.outbound()) {
      require(link.neighbour >= 1 && link.neighbour <= n);
      require(table.sector(link.neighbour).has_inbound_from(static_cast<std::uint16_t>(s)));
    }
    for (const kestrine::WarpLink& link : sector.inbound()) {
      require(link.neighbour >= 1 && link.neighbour <= n);
    }
    outbound += sector.outbound_count();
    inbound += sector.inbound_count();
  }
  require(outbound == inbound);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint16_t n = kestrine::fuzz::sector_count(data, size);
  if (n == 0) return 0;
  kestrine::SectorTable table;
  table.resize(n);
  std::istringstream file{std::string(kestrine::fuzz::after(data, size, 2))};
  kestrine::fuzz::NullStream console;
  kestrine::ProgressCounter progress(console);
  try {
    kestrine::read_sector_data(table, file, progress);
  } catch (const kestrine::Fault&) {
    return 0;
  }
  check_warps(table);
  kestrine::mark_one_way_warps(table, progress);
  return 0;
}
