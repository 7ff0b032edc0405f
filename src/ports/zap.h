// Removing ports named on the command line.
#ifndef KESTRINE_PORTS_ZAP_H_
#define KESTRINE_PORTS_ZAP_H_

#include <cstdint>
#include <vector>

#include "base/progress.h"
#include "universe/sector_table.h"

namespace kestrine {

// Sectors named with "/z", in command-line order, duplicates kept.
using ZapList = std::vector<std::uint16_t>;

// Shows each entry in list order and clears the port of its sector. An entry
// above the table's size names no sector and changes nothing. Marks stay.
void zap_ports(const ZapList& zaps, SectorTable& table, ProgressCounter& progress);

}  // namespace kestrine

#endif  // KESTRINE_PORTS_ZAP_H_
