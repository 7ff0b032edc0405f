#include "universe/one_way.h"

#include "base/fault.h"

namespace kestrine {

void mark_one_way_warps(SectorTable& table, ProgressCounter& progress) {
  const unsigned n_sectors = table.size();
  for (unsigned s = 1; s <= n_sectors; ++s) {
    if (s % kProgressStep == 0 || s == n_sectors) progress.update(s);
    check_interrupt();
    Sector& sector = table.sector(static_cast<std::uint16_t>(s));
    for (std::size_t j = 0; j < sector.outbound_count(); ++j) {
      WarpLink& link = sector.outbound_at(j);
      link.one_way = !sector.has_inbound_from(link.neighbour);
    }
  }
}

}  // namespace kestrine
