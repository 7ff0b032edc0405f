// Removing ports named on the command line.
#ifndef KESTRINE_PORTS_ZAP_H_
#define KESTRINE_PORTS_ZAP_H_

#include "app/console.h"
#include "app/options.h"
#include "universe/sector_table.h"

namespace kestrine {

// Shows each entry in list order and clears the port of its sector. An entry
// above the table's size names no sector and changes nothing. Marks stay.
void zap_ports(const ZapList& zaps, SectorTable& table, ProgressCounter& progress);

}  // namespace kestrine

#endif  // KESTRINE_PORTS_ZAP_H_
