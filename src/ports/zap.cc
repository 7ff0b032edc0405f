/*
 * Clears ports in one pass, showing each number before its range check.
 */
#include "ports/zap.h"

#include "base/fault.h"

namespace kestrine {

void zap_ports(const ZapList& zaps, SectorTable& table, ProgressCounter& progress) {
  for (const std::uint16_t number : zaps) {
    progress.update(number);
    check_interrupt();
    // Sectors count from 1, so 0 is skipped too.
    if (number >= 1 && number <= table.size()) table.sector(number).clear_port();
  }
}

}  // namespace kestrine
