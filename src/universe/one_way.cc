#include "universe/one_way.h"

#include "base/fault.h"

namespace kestrine {

void mark_one_way_warps(SectorTable& table, ProgressCounter& progress) {
  const unsigned n_sectors = table.size();
  for (unsigned s = 1; s <= n_sectors; ++s) {
    for (WarpLink& link : table.warps(static_cast<std::uint16_t>(s))) link.one_way = true;
  }
  // Each two-way warp is settled from its lower end: looking through the higher
  // end's list settles the warps back as well, so a warp to a lower sector was
  // settled before its own sector's turn.
  for (unsigned s = 1; s <= n_sectors; ++s) {
    if (s % kProgressStep == 0 || s == n_sectors) progress.update(s);
    check_interrupt();
    const auto number = static_cast<std::uint16_t>(s);
    for (WarpLink& link : table.warps(number)) {
      if (link.neighbour < number) continue;
      for (WarpLink& back : table.warps(link.neighbour)) {
        if (back.neighbour != number) continue;
        back.one_way = false;
        link.one_way = false;
      }
    }
  }
}

}  // namespace kestrine
