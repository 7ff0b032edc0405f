// The sector data file, followed by the one-way pass that works on what it read.
// Bytes 0-1: the sector count; the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "fuzz_support.h"
#include "universe/one_way.h"
#include "universe/sector_reader.h"
#include "universe/sector_table.h"

using kestrine::fuzz::require;

namespace {

// Every warp the reader entered stays inside the table, and the sectors' lists
// share no warp: together they are no longer than the warp lines can give.
void check_warps(const kestrine::SectorTable& table, std::size_t tokens) {
  const std::uint16_t n = table.size();
  std::size_t warps = 0;
  for (std::uint32_t s = 1; s <= n; ++s) {
    const auto number = static_cast<std::uint16_t>(s);
    const std::span<const kestrine::WarpLink> links = table.warps(number);
    require(table.sector(number).is_loaded() || links.empty());
    for (const kestrine::WarpLink& link : links)
      require(link.neighbour >= 1 && link.neighbour <= n);
    warps += links.size();
  }
  require(warps <= tokens);
}

// A warp is one-way exactly when its far end has no warp back.
void check_one_way(const kestrine::SectorTable& table) {
  for (std::uint32_t s = 1; s <= table.size(); ++s) {
    const auto number = static_cast<std::uint16_t>(s);
    for (const kestrine::WarpLink& link : table.warps(number)) {
      const std::span<const kestrine::WarpLink> back = table.warps(link.neighbour);
      const bool found =
          std::any_of(back.begin(), back.end(),
                      [number](const kestrine::WarpLink& b) { return b.neighbour == number; });
      require(link.one_way == !found);
    }
  }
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
  const std::string_view text = kestrine::fuzz::after(data, size, 2);
  check_warps(table, static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) + 1);
  kestrine::mark_one_way_warps(table, progress);
  check_one_way(table);
  return 0;
}
