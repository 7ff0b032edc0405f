// The whole port data file. Bytes 0-1: the sector count; byte 2: bit 0 sets the
// as-reported capacities, bits 1-7 where the reading ahead splits the file in
// parts (none for 0); the rest is the file. It is read in the phase and read
// ahead, which must agree.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/fault.h"
#include "fuzz_support.h"
#include "ports/port_reader.h"
#include "universe/sector_table.h"

using kestrine::fuzz::require;

namespace {

struct Outcome {
  kestrine::SectorTable table;
  std::string fault;
  int status = 0;
};

template <typename Read>
void read_into(Outcome& outcome, std::uint16_t n, Read read) {
  outcome.table.resize(n);
  kestrine::fuzz::NullStream console;
  kestrine::ProgressCounter progress(console);
  try {
    read(outcome.table, progress);
  } catch (const kestrine::Fault& fault) {
    outcome.fault = fault.text();
    outcome.status = fault.status();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint16_t n = kestrine::fuzz::sector_count(data, size);
  if (n == 0 || size < 3) return 0;
  const bool as_reported = (data[2] & 1) != 0;
  const std::string text(kestrine::fuzz::after(data, size, 3));
  Outcome in_phase;
  read_into(in_phase, n, [&](kestrine::SectorTable& table, kestrine::ProgressCounter& progress) {
    std::istringstream file(text);
    kestrine::read_port_file(file, table, as_reported, progress);
  });
  Outcome ahead;
  read_into(ahead, n, [&](kestrine::SectorTable& table, kestrine::ProgressCounter& progress) {
    std::istringstream file(text);
    const unsigned split = data[2] >> 1;
    kestrine::PortFileReadAhead::OpenAgain open_again;
    std::vector<std::uint64_t> split_from;
    if (split != 0) {
      open_again = [&text] { return std::make_unique<std::istringstream>(text); };
      // Two parts from the low four bits, a third from the high three.
      split_from.push_back(text.size() * (split & 0x0F) / 16);
      if (split >> 4 != 0) split_from.push_back(text.size() * (split >> 4) / 8);
    }
    kestrine::PortFileReadAhead reading(file, n, as_reported, open_again, split_from);
    reading.apply(table, progress);
  });
  require(ahead.fault == in_phase.fault && ahead.status == in_phase.status);
  for (std::uint32_t s = 1; s <= n; ++s) {
    const kestrine::Sector& sector = in_phase.table.sector(static_cast<std::uint16_t>(s));
    require(sector == ahead.table.sector(static_cast<std::uint16_t>(s)));
    // A port from the text file always has one of the eight classes.
    if (sector.has_port()) {
      require(sector.port().port_class >= kestrine::PortClass::BBS &&
              sector.port().port_class <= kestrine::PortClass::kLast);
    }
  }
  return 0;
}
